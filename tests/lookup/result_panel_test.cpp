/*
 * Drives ResultPanel through load() and its buttons and checks cards, translation, grammar
 * answers, breadcrumb trail, stored rows and scrolling. The fixture's worker factories start no
 * real work: they keep the text and callbacks in translations_ or grammars_, and a test plays the
 * worker by calling done or failed when it likes, even after a newer load. Widgets are found by
 * object name or button text. Old cards and crumbs are deleted on later event-loop turns and long
 * card lists are built in slices, so tests run pending events or wait for building_cards() to end
 * before they count or click. The last test covers the card stack by itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QUrl>
#include <memory>

#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "core/thread_parking.h"
#include "lookup/breakdown_widget.h"
#include "lookup/pitch_accent_label.h"
#include "services/translate.h"
#include "stores/history.h"
#include "lookup/popup.h"
#include "stores/word_seen.h"
#include "stores/words.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"

using namespace sorvane;
using lookup::PanelServices;
using lookup::ResultPanel;
using lookup::TextCallbacks;
using lookup::detail::WordCard;

namespace {

const QString kNoKey = QStringLiteral("No DeepL API key set — add one in Settings");

// Every text T reads as two words, T+"ア" and T+"イ", so each view offers new
// texts to drill into.
QList<language::Token> two_words(const QString& text) {
    // No tokens for an empty text, so a blank load leads to "0 words" and no cards.
    if (text.isEmpty()) return {};
    QList<language::Token> out;
    for (const char* tail : {"ア", "イ"}) {
        const QString word = text + QString::fromUtf8(tail);
        // The reading is the same for each word, so a test can ask the sightings store for a word
        // together with "よみ".
        out.append({word, word, QStringLiteral("よみ"), QStringLiteral("名詞"), {QStringLiteral("名詞")}});
    }
    return out;
}

// One started worker: the text it was asked to handle and the callbacks through which a test
// delivers the answer later. The index in the list is the order of starting.
struct Job {
    QString text;
    TextCallbacks callbacks;
};

// Old cards go a few per event-loop turn: give them turns enough.
void process_deletions() {
    // Deferred deletes are sent explicitly because processEvents() by itself does not deliver them
    // outside a running event loop. The events run afterwards can queue the next few deletions for
    // the following turn. The count has to suffice for the 200 cards of the last test.
    for (int turn = 0; turn < 64; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Each test gets its own config, services and job lists. The lambdas set up here capture this, so
// panels must not outlive the fixture; tests hold them as locals.
class ResultPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme mode is global state, so it is set afresh here whatever an earlier test left
        // behind.
        ui::theme::set_mode(QStringLiteral("dark"));
        // A key that is not empty is what lets load() start a translation; tests for the other
        // case clear it.
        cfg_.deepl_api_key = QStringLiteral("key");
        // A reference, so the assignments below change services_ itself. The installed services
        // are the base, and the ones that would depend on data or on the machine are replaced.
        auto& cards = services_.cards;
        cards = lookup::CardServices::installed();
        // Each word finds one entry with one related word, which gives each card a related-word
        // link to drill into.
        cards.lookup = [](const QString& w) {
            return QList<language::DictEntry>{{w,
                                               QStringLiteral("よみ"),
                                               {QStringLiteral("gloss")},
                                               {},
                                               {},
                                               {},
                                               {QStringLiteral("関連")},
                                               std::nullopt}};
        };
        cards.lookup_kanji = [](const QString&) {
            // The kanji is 文 whatever the word is. Together with the header button and the related
            // word, this makes three drill points per card, and 文 is also the text most tests load
            // first.
            return QList<language::KanjiInfo>{{QStringLiteral("文"), {QStringLiteral("writing")}, {}, {}, {}, 3}};
        };
        cards.example_sentence = [](const QString&) { return std::nullopt; };
        cards.dictionary_problem = nullptr;  // the shipped file plays no part here
        cards.get_level = [](const QString&, const QString&) { return std::nullopt; };
        cards.get_pattern = [](const QString&, const QString&) { return std::nullopt; };
        cards.speech_available = [] { return false; };
        services_.tokenize = [this](const QString& text) {
            tokenized_ << text;
            return two_words(text);
        };
        services_.create_translate_worker = [this](const QString& text, const core::Config&, QObject*,
                                                   TextCallbacks cb) {
            // Keeping the callbacks is what allows a test to answer late, twice or out of order.
            translations_.append({text, cb});
            return QThread::create([] {});
        };
        services_.create_grammar_worker = [this](const QString& text, const core::Config&, QObject*, TextCallbacks cb) {
            grammars_.append({text, cb});
            return QThread::create([] {});
        };
    }

    // Tests adjust services_ before calling this. The config can also be changed afterwards: later
    // loads read the current values from cfg_.
    std::unique_ptr<ResultPanel> make_panel() { return std::make_unique<ResultPanel>(cfg_, nullptr, services_); }

    // The index counts labels with the same object name in the order findChildren returns them. An
    // index past the end gives nullptr.
    static QLabel* label(ResultPanel& p, const char* name, int index = 0) {
        QList<QLabel*> found;
        for (QLabel* l : p.findChildren<QLabel*>())
            if (l->objectName() == QLatin1String(name)) found << l;
        return found.value(index);
    }
    static QString translation(ResultPanel& p) { return label(p, "TranslationText")->text(); }
    static QString meta(ResultPanel& p) { return label(p, "TranslationMeta")->text(); }
    // Both footer labels share one object name, so left and right are told apart by their order
    // alone.
    static QString footer_left(ResultPanel& p) { return label(p, "FooterLabel", 0)->text(); }
    static QString footer_right(ResultPanel& p) { return label(p, "FooterLabel", 1)->text(); }
    static QPushButton* grammar_button(ResultPanel& p) {
        // Both texts are accepted, because the button changes its text while an answer is pending.
        for (QPushButton* b : p.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Explain grammar") || b->text() == QLatin1String("Explaining...")) return b;
        return nullptr;
    }
    static QList<WordCard*> cards(ResultPanel& p) {
        // Cards of the previous view stay children of the panel until they are deleted, so pending
        // deletions run first; otherwise old cards would be counted or clicked.
        process_deletions();
        return p.findChildren<WordCard*>();
    }
    // The crumbs of the breadcrumb row, current last (cards' related-word
    // links share the object name but sit on their card).
    static QList<QPushButton*> crumbs(ResultPanel& p) {
        process_deletions();
        QList<QPushButton*> out;
        for (QPushButton* b : p.findChildren<QPushButton*>())
            if (!qobject_cast<WordCard*>(b->parent()) && (b->objectName() == QLatin1String("BreadcrumbLink") ||
                                                          b->objectName() == QLatin1String("BreadcrumbCurrentLabel")))
                out << b;
        return out;
    }
    // Every drill point of every card and kanji chip.
    static QList<QPushButton*> drill_points(ResultPanel& p) {
        // Inside a card, "BreadcrumbLink" marks the related-word links. "IconButton" is used for
        // drill buttons and also for the speech button, which the tooltip rules out.
        QList<QPushButton*> out;
        for (WordCard* card : cards(p))
            for (QPushButton* b : card->findChildren<QPushButton*>())
                if (b->objectName() == QLatin1String("BreadcrumbLink") ||
                    (b->objectName() == QLatin1String("IconButton") &&
                     b->toolTip() != QLatin1String("Play pronunciation")))
                    out << b;
        return out;
    }
    static QPushButton* header_drill(WordCard* card) {
        // Searches direct children only, because the kanji drill buttons have the same object name
        // but lie deeper in the card.
        for (QPushButton* b : card->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (b->objectName() == QLatin1String("IconButton") && b->toolTip() != QLatin1String("Play pronunciation"))
                return b;
        return nullptr;
    }

    core::Config cfg_;
    PanelServices services_;
    QStringList tokenized_;
    QList<Job> translations_;
    QList<Job> grammars_;
};

TEST_F(ResultPanelTest, BlankTextClearsThePanelWithoutWork) {
    // With endpoint and model set, the blank text is the one reason left for hiding the grammar
    // button.
    cfg_.custom_llm_base_url = QStringLiteral("http://127.0.0.1:1");
    cfg_.custom_llm_model = QStringLiteral("m");
    struct Case {
        QString text;
        QString key;
        QString meta;
    };
    // The blank texts include the ideographic space U+3000. In the last case the key is missing,
    // and the notice about it is shown even though there is nothing to translate.
    for (const Case& c : {Case{"", "key", ""}, Case{QStringLiteral(" \u3000\t "), "key", ""},
                          Case{QStringLiteral("\u3000"), "", kNoKey}}) {
        cfg_.deepl_api_key = c.key;
        auto panel = make_panel();
        // A real text first, so that the blank load has cards and a pending translation to clear.
        panel->load(QStringLiteral("文"));
        panel->load(c.text);
        EXPECT_TRUE(cards(*panel).isEmpty()) << c.text.toStdString();
        EXPECT_EQ(footer_left(*panel), QStringLiteral("0 words · JMdict"));
        EXPECT_TRUE(grammar_button(*panel)->isHidden());
        EXPECT_EQ(translation(*panel), QString());
        EXPECT_EQ(meta(*panel), c.meta);
    }
    // Only the non-blank text with a key started a translation.
    ASSERT_EQ(translations_.size(), 2);
    EXPECT_EQ(translations_[0].text, QStringLiteral("文"));
}

TEST_F(ResultPanelTest, OnlyTheLatestLoadsTranslationIsUsed) {
    auto panel = make_panel();
    QSignalSpy translated(panel.get(), &ResultPanel::sentence_translated);
    panel->load(QStringLiteral("  最初\u3000"));
    panel->load(QStringLiteral("二番"));
    ASSERT_EQ(translations_.size(), 2);
    EXPECT_EQ(translations_[0].text, QStringLiteral("最初"));  // trimmed

    // Both callbacks of the outdated first load are tried. Neither may touch the labels, emit the
    // signal or add to the history.
    translations_[0].callbacks.done(QStringLiteral("first"));
    translations_[0].callbacks.failed(QStringLiteral("first failed"));
    EXPECT_EQ(translation(*panel), QStringLiteral("Translating..."));
    EXPECT_EQ(meta(*panel), QString());
    EXPECT_EQ(translated.count(), 0);
    EXPECT_TRUE(stores::history::recent().empty());

    translations_[1].callbacks.done(QStringLiteral("second"));
    EXPECT_EQ(translation(*panel), QStringLiteral("second"));
    // The count belongs to the source text 二番, two characters, and not to the answer.
    EXPECT_EQ(meta(*panel), QStringLiteral("Translated with DeepL · 2 characters"));
    ASSERT_EQ(translated.count(), 1);
    // The signal carries the source text first and the translation second, the same pair that goes
    // into the history row.
    EXPECT_EQ(translated[0][0].toString(), QStringLiteral("二番"));
    EXPECT_EQ(translated[0][1].toString(), QStringLiteral("second"));
    const auto rows = stores::history::recent();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].source_text, QStringLiteral("二番"));
    EXPECT_EQ(rows[0].translation, QStringLiteral("second"));
}

TEST_F(ResultPanelTest, FailureShowsTheMessageWordForWord) {
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    const QString message = QStringLiteral(
        "DeepL rejected your API key. Check it in Settings, and that the free-plan box matches your key type.");
    translations_[0].callbacks.failed(message);
    // The "Translating..." text must go away on failure; the message appears in the meta line
    // unchanged.
    EXPECT_EQ(translation(*panel), QString());
    EXPECT_EQ(meta(*panel), message);
}

TEST_F(ResultPanelTest, KnownTranslationIsShownButNotStored) {
    for (const QString& key : {QStringLiteral("key"), QString()}) {
        cfg_.deepl_api_key = key;
        auto panel = make_panel();
        QSignalSpy translated(panel.get(), &ResultPanel::sentence_translated);
        // The third argument is a translation the caller already has. It is displayed at once,
        // with or without a key, and no worker starts, no signal is sent and no history row is
        // written. The meta line leaves out the character count.
        panel->load(QStringLiteral("文"), std::nullopt, QStringLiteral("a sentence"));
        EXPECT_EQ(translation(*panel), QStringLiteral("a sentence"));
        EXPECT_EQ(meta(*panel), QStringLiteral("Translated with DeepL"));
        EXPECT_EQ(translated.count(), 0);
    }
    EXPECT_TRUE(translations_.isEmpty());
    EXPECT_TRUE(stores::history::recent().empty());
}

TEST_F(ResultPanelTest, NoKeyMeansNoTranslationWhateverTheEngine) {
    // The check for deepl_api_key comes before the choice of engine, so "google", "offline" and
    // "custom" also start no worker while it is empty.
    cfg_.deepl_api_key.clear();
    for (const char* engine : {"deepl", "google", "offline", "custom"}) {
        cfg_.translate_engine = QString::fromLatin1(engine);
        auto panel = make_panel();
        panel->load(QStringLiteral("文"));
        EXPECT_EQ(meta(*panel), kNoKey) << engine;
        EXPECT_EQ(translation(*panel), QString());
    }
    EXPECT_TRUE(translations_.isEmpty());
}

TEST_F(ResultPanelTest, MetaLineCountsCodePointsAndNamesTheEngine) {
    // 12 code points, 13 UTF-16 units: 𠮷 lies outside the BMP.
    const QString sentence = QStringLiteral("𠮷野家で牛丼を食べました");
    ASSERT_EQ(sentence.size(), 13);
    struct Case {
        const char* engine;
        const char* name;
    };
    // The engine name is matched without regard to case here, and an empty setting counts as
    // DeepL.
    for (const Case& c :
         {Case{"deepl", "DeepL"}, Case{"DeepL", "DeepL"}, Case{"", "DeepL"}, Case{"google", "Google Translate"},
          Case{"custom", "Custom (OpenAI-compatible)"}, Case{"offline", "Offline (on-device)"}}) {
        cfg_.translate_engine = QString::fromLatin1(c.engine);
        auto panel = make_panel();
        panel->load(sentence);
        cfg_.translate_engine = QStringLiteral("google");  // a later change does not rename this answer
        // The answer is much longer than 12 characters, so a count taken from it instead of the
        // source would show up in the meta line.
        translations_.last().callbacks.done(QStringLiteral("I ate a beef bowl at Yoshinoya, a long answer"));
        EXPECT_EQ(meta(*panel), QStringLiteral("Translated with %1 · 12 characters").arg(QString::fromUtf8(c.name)))
            << c.engine;
    }
}

TEST_F(ResultPanelTest, GrammarButtonNeedsEndpointModelAndText) {
    struct Case {
        const char* url;
        const char* model;
        const char* text;
        bool shown;
    };
    // One panel serves all four cases, so each load must decide anew from the current config, and
    // a button shown by the first case has to be hidden again by the second.
    auto panel = make_panel();
    for (const Case& c :
         {Case{"http://127.0.0.1:9/v1", "m", "文", true}, Case{"", "m", "文", false},
          Case{"http://127.0.0.1:9/v1", "", "文", false}, Case{"http://127.0.0.1:9/v1", "m", " ", false}}) {
        cfg_.custom_llm_base_url = QString::fromLatin1(c.url);
        cfg_.custom_llm_model = QString::fromLatin1(c.model);
        panel->load(QString::fromUtf8(c.text));
        // isHidden() gives the button's own state. isVisible() would be false throughout, because
        // the panel is not shown.
        EXPECT_EQ(!grammar_button(*panel)->isHidden(), c.shown) << c.url << "/" << c.model << "/" << c.text;
    }
}

TEST_F(ResultPanelTest, GrammarAnswersBelongToTheirLoad) {
    cfg_.custom_llm_base_url = QStringLiteral("http://127.0.0.1:9/v1");
    cfg_.custom_llm_model = QStringLiteral("m");
    auto panel = make_panel();
    panel->show();
    panel->load(QStringLiteral("文"));
    // Button and browser belong to the panel and last across loads, unlike the cards, so these
    // pointers stay valid for the whole test.
    auto* button = grammar_button(*panel);
    auto* browser = panel->findChild<QTextBrowser*>();
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Explaining..."));
    ASSERT_EQ(grammars_.size(), 1);
    EXPECT_EQ(grammars_[0].text, QStringLiteral("文"));

    // A new lookup voids the pending answer.
    panel->load(QStringLiteral("本"));
    // The new load frees the button at once. The old request can still answer, but its result is
    // dropped and the browser stays hidden.
    EXPECT_TRUE(button->isEnabled());
    grammars_[0].callbacks.done(QStringLiteral("**old**"));
    EXPECT_TRUE(browser->isHidden());

    button->click();
    // A successful answer is rendered as Markdown, so the plain text has neither the asterisks nor
    // the link target.
    grammars_[1].callbacks.done(QStringLiteral("**bold** and [a link](https://example.com)"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Explain grammar"));
    EXPECT_FALSE(browser->isHidden());
    EXPECT_EQ(browser->toPlainText(), QStringLiteral("bold and a link"));

    button->click();
    grammars_[2].callbacks.failed(QStringLiteral("<b>not</b> configured"));
    // A failure is shown as plain text: the tags appear as typed instead of turning a word bold.
    EXPECT_EQ(browser->toPlainText(), QStringLiteral("<b>not</b> configured"));
}

TEST_F(ResultPanelTest, GrammarMarkdownLoadsNoResources) {
    QTemporaryDir dir;
    const QString image_path = dir.filePath(QStringLiteral("pic.png"));
    // The image really exists on disk, so an empty result below means that the browser did not
    // load it, not that the file was missing.
    QImage(4, 4, QImage::Format_RGB32).save(image_path);
    cfg_.custom_llm_base_url = QStringLiteral("http://127.0.0.1:9/v1");
    cfg_.custom_llm_model = QStringLiteral("m");
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    grammar_button(*panel)->click();
    const QUrl url = QUrl::fromLocalFile(image_path);
    grammars_[0].callbacks.done(QStringLiteral("![x](%1)").arg(url.toString()));
    auto* browser = panel->findChild<QTextBrowser*>();
    // Asks the document for the image as rendering would. Both a null image and empty bytes are
    // required, since a resource may be held in either form.
    const QVariant image = browser->document()->resource(QTextDocument::ImageResource, url);
    EXPECT_TRUE(image.value<QImage>().isNull());
    EXPECT_TRUE(image.toByteArray().isEmpty());
    // With openLinks off, clicking a link in an answer does not make the browser navigate to it.
    EXPECT_FALSE(browser->openLinks());
}

TEST_F(ResultPanelTest, AnkiDotFollowsTheTheme) {
    auto panel = make_panel();
    EXPECT_EQ(footer_right(*panel),
              QStringLiteral("<span style=\"color:%1;\">●</span> Anki not running").arg(ui::theme::RED()));
    panel->set_anki_status(true);
    // Kept from the dark theme because GREEN() follows the current mode. The check that the two
    // greens differ keeps the test from passing when nothing was refreshed.
    const QString dark_green = ui::theme::GREEN();
    ui::theme::set_mode(QStringLiteral("light"));
    ASSERT_NE(ui::theme::GREEN(), dark_green);
    // The colour is written into the label's rich text, so switching the mode is not enough;
    // refresh_theme() has to write the text again, and it must remember the connected state.
    panel->refresh_theme();
    EXPECT_EQ(footer_right(*panel),
              QStringLiteral("<span style=\"color:%1;\">●</span> Anki connected").arg(ui::theme::GREEN()));
    ui::theme::set_mode(QStringLiteral("dark"));
}

TEST_F(ResultPanelTest, StoreAndAnalyserErrorsAreLoggedAndThePanelStaysUsable) {
    auto panel = make_panel();
    QSignalSpy translated(panel.get(), &ResultPanel::sentence_translated);

    // The history file cannot be opened: a folder sits in its place.
    QDir().mkpath(core::app_dir_file(QStringLiteral("history.sqlite3")));
    panel->load(QStringLiteral("文"));
    translations_[0].callbacks.done(QStringLiteral("writing"));
    EXPECT_EQ(translation(*panel), QStringLiteral("writing"));
    // The translation is shown before it is stored. When storing fails, sentence_translated is not
    // emitted, so listeners hear only of translations that reached the history.
    EXPECT_EQ(translated.count(), 0);

    // An exception from the tokeniser must not leave load(): the panel shows no cards, yet the
    // translation for the same text still starts.
    services_.tokenize = [](const QString&) -> QList<language::Token> { throw Error(QStringLiteral("no analyser")); };
    auto broken = make_panel();
    broken->load(QStringLiteral("本"));
    EXPECT_TRUE(cards(*broken).isEmpty());
    EXPECT_EQ(footer_left(*broken), QStringLiteral("0 words · JMdict"));
    EXPECT_EQ(translation(*broken), QStringLiteral("Translating..."));

    QFile log(core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("no analyser")));
    EXPECT_TRUE(text.contains(QStringLiteral("history")));
}

TEST_F(ResultPanelTest, DestroyingThePanelParksARunningTranslation) {
    sorvane::testing::FakeHttpServer deepl;
    sorvane::testing::FakeResponse slow = sorvane::testing::FakeResponse::json(R"({"translations":[{"text":"late"}]})");
    // The delay keeps the request running while the panel is destroyed. It is shorter than the
    // 5000 ms wait further down, so the thread can finish within the test.
    slow.delay_ms = 1500;
    deepl.route("POST", QStringLiteral("/v2/translate"), slow);
    services::TranslateBackends backends = services::translate_backends();
    // The backend settings are global. The copy is put back at the end so that later tests do not
    // talk to this server.
    const services::TranslateBackends saved = backends;
    backends.deepl_free_base = backends.deepl_paid_base = deepl.base_url();
    services::set_translate_backends(backends);
    services::detail::reset_module_state();

    // This test needs the real worker and a real thread, so the fixture's idle one is replaced.
    services_.create_translate_worker = PanelServices::installed().create_translate_worker;
    const int parked_before = core::parked_thread_count();
    {
        auto panel = make_panel();
        panel->load(QStringLiteral("文"));
        QDeadlineTimer deadline(5000);
        while (deepl.request_count() == 0 && !deadline.hasExpired()) QThread::msleep(5);
        ASSERT_EQ(deepl.request_count(), 1);
    }
    // Destroying the panel does not wait for the running thread but moves it to the parked ones,
    // hence one more than before.
    EXPECT_EQ(core::parked_thread_count(), parked_before + 1);
    EXPECT_TRUE(core::wait_for_parked_threads(5000));
    QCoreApplication::processEvents();  // the late answer reaches nothing
    process_deletions();
    EXPECT_EQ(core::parked_thread_count(), parked_before);
    EXPECT_TRUE(stores::history::recent().empty());
    services::set_translate_backends(saved);
}

TEST_F(ResultPanelTest, BreadcrumbsFollowTheTrail) {
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    // A trail with a single text shows no crumbs; the row appears with the first drill-down.
    EXPECT_TRUE(crumbs(*panel).isEmpty());

    header_drill(cards(*panel).first())->click();
    QList<QPushButton*> row = crumbs(*panel);
    ASSERT_EQ(row.size(), 2);
    EXPECT_EQ(row[0]->text(), QStringLiteral("文"));
    EXPECT_EQ(row[0]->objectName(), QStringLiteral("BreadcrumbLink"));
    EXPECT_TRUE(row[0]->isEnabled());
    EXPECT_EQ(row[1]->text(), QStringLiteral("文ア"));
    EXPECT_EQ(row[1]->objectName(), QStringLiteral("BreadcrumbCurrentLabel"));
    // The current crumb is disabled, because it stands for the view already open.
    EXPECT_FALSE(row[1]->isEnabled());
    EXPECT_EQ(tokenized_.last(), QStringLiteral("文ア"));
    EXPECT_EQ(translations_.last().text, QStringLiteral("文ア"));  // translated afresh

    row[0]->click();
    EXPECT_TRUE(crumbs(*panel).isEmpty());
    EXPECT_EQ(tokenized_.last(), QStringLiteral("文"));
    // Three translations in all: 文, then 文ア, then 文 again. Going back does not reuse the earlier
    // answer.
    EXPECT_EQ(translations_.size(), 3);
}

// Two drill-downs from a long sentence in the popup's 440 px: the trail is
// wider than the row, and its first crumb gives way with an ellipsis; its
// text was centred in a squeezed button before, cut off at both edges.
TEST_F(ResultPanelTest, ALongCrumbGivesWayInsteadOfBeingClippedAtItsEdges) {
    qApp->setStyleSheet(ui::theme::STYLESHEET());
    // The style sheet applies to the whole application. The guard removes it even when an ASSERT
    // leaves the test early.
    const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    // Long texts read as words of two characters, words as their characters.
    services_.tokenize = [](const QString& text) {
        QList<language::Token> out;
        const int step = text.size() > 2 ? 2 : 1;
        for (int i = 0; i < text.size(); i += step) {
            const QString w = text.mid(i, step);
            out.append({w, w, QStringLiteral("よみ"), QStringLiteral("名詞"), {QStringLiteral("名詞")}});
        }
        return out;
    };
    const QString long_one = QStringLiteral("昨日は友達と新しい映画を見に行ったが、とても面白かったです。駅前の小さな喫茶店で本を読みました。");
    for (const QString& sentence : {QStringLiteral("昨日は友達と映画を見ました"), long_one}) {
        SCOPED_TRACE(sentence.toStdString());
        lookup::LookupPopup popup(cfg_, sentence, nullptr, {}, QPoint(100, 100), std::nullopt, services_);
        popup.show();
        auto* panel = popup.findChild<ResultPanel*>();
        // Two levels down the first card: the sentence leads to its first two characters, 昨日, and
        // those lead to 昨, which makes three crumbs.
        for (int level = 0; level < 2; ++level) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->building_cards(); }, 10000));
            header_drill(cards(*panel).first())->click();
        }
        // Lets the layout settle, since the crumb widths are read next.
        QCoreApplication::processEvents();
        const QList<QPushButton*> row = crumbs(*panel);
        ASSERT_EQ(row.size(), 3);
        EXPECT_EQ(popup.width(), 440);
        const QWidget* bar = row.first()->parentWidget();
        for (QPushButton* crumb : row) {
            // The text shown fits between the 2 px paddings; the crumb lies in the row.
            EXPECT_LE(QFontMetrics(crumb->font()).horizontalAdvance(crumb->text()), crumb->width() - 4)
                << crumb->text().toStdString();
            EXPECT_LE(crumb->geometry().right(), bar->contentsRect().right());
        }
        // Of the two sentences, only the long one is too wide for the row; the short one must stay
        // whole and get no tooltip.
        const bool cut = sentence == long_one;
        EXPECT_EQ(row[0]->text().endsWith(QChar(0x2026)), cut);
        // The ellipsis replaces the end of the text, so the beginning stays readable, and the full
        // sentence moves into the tooltip.
        EXPECT_TRUE(row[0]->text().startsWith(sentence.left(3))) << row[0]->text().toStdString();
        EXPECT_EQ(row[0]->toolTip(), cut ? sentence : QString());
        // Short crumbs stay whole.
        EXPECT_EQ(row[1]->text(), sentence.left(2));
        EXPECT_EQ(row[2]->text(), sentence.left(1));
    }
}

TEST_F(ResultPanelTest, DrillingDownAndGoingBackAreNoNewSightings) {
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    // Shows 文アア and 文アイ, which must not be counted. If drill-downs or the way back were counted,
    // the total below would be higher than 2.
    header_drill(cards(*panel).first())->click();
    crumbs(*panel).first()->click();  // back to 文
    header_drill(cards(*panel).last())->click();
    // Only the text as it arrived counts: 文ア and 文イ once each.
    EXPECT_EQ(stores::word_seen::seen_count(QStringLiteral("文ア"), QStringLiteral("よみ")), 1);
    EXPECT_EQ(stores::word_seen::seen_count(QStringLiteral("文イ"), QStringLiteral("よみ")), 1);
    EXPECT_EQ(stores::word_seen::seen_total(), 2);
    // The same text arriving again is a new sighting.
    panel->load(QStringLiteral("文"));
    EXPECT_EQ(stores::word_seen::seen_total(), 4);
}

TEST_F(ResultPanelTest, ADrillDownOpensAtItsTop) {
    services_.tokenize = [](const QString& text) {
        QList<language::Token> out;
        // 24 cards per view, more than 420 px can show. The drilled view is just as long, so a
        // position of 0 cannot come from a list too short to scroll.
        for (int i = 0; i < 12; ++i) out += two_words(text + QString::number(i));
        return out;
    };
    auto panel = make_panel();
    panel->resize(360, 420);
    panel->show();
    panel->load(QStringLiteral("文"));
    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->building_cards(); }, 10000));
    QCoreApplication::processEvents();
    // Without a range to scroll, the final check would hold whatever the panel did.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    header_drill(cards(*panel).last())->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->building_cards(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

TEST_F(ResultPanelTest, ACardsOwnButtonsNeverMoveTheCardList) {
    // A disabled button hands the focus on, and the scroll area scrolls the
    // next focusable widget into view: the list would move under the pointer
    // and a second click at the same place would hit the next card.
    services_.tokenize = [](const QString& text) {
        QList<language::Token> out;
        for (int i = 0; i < 8; ++i) out += two_words(text + QString::number(i));
        return out;
    };
    services_.cards.create_anki_worker = [](core::Config&, const services::AnkiNote&, QObject*, lookup::AnkiCallbacks) {
        // The worker gives no answer, so the Anki button stays in its disabled waiting state while
        // the positions are compared.
        return QThread::create([] {});
    };
    auto panel = make_panel();
    panel->resize(360, 420);
    panel->show();
    panel->load(QStringLiteral("文"));
    auto* scroll = panel->findChild<QScrollArea*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->building_cards(); }, 10000));
    QCoreApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    const QList<WordCard*> all = cards(*panel);
    ASSERT_GE(all.size(), 6);
    struct Case {
        const char* button;
        int card;
    };
    // The button texts begin with a space. The cards lie in the middle of the list, which leaves
    // room to scroll in both directions.
    for (const Case& c : {Case{" Save", 2}, Case{" Add to Anki", 4}}) {
        SCOPED_TRACE(c.button);
        QPushButton* button = nullptr;
        for (QPushButton* b : all[c.card]->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(c.button)) button = b;
        ASSERT_NE(button, nullptr);
        // The button just above the list's lower edge, where the next
        // focusable widget lies within the scroll area's margin or below.
        const int top = button->mapTo(scroll->widget(), QPoint(0, 0)).y();
        // Puts the button's lower edge 12 px above the bottom of the viewport. With top 900,
        // height 28 and a viewport of 400, the value is 540, and the edge lies at 928 - 540 = 388.
        bar->setValue(top + button->height() + 12 - scroll->viewport()->height());
        QCoreApplication::processEvents();
        const int before = bar->value();
        // At either end of the range setValue() may have been cut off, and the button would not be
        // at the intended place.
        ASSERT_GT(before, 0);
        ASSERT_LT(before, bar->maximum());
        const QPoint at = button->mapTo(scroll->viewport(), QPoint(0, 0));
        button->setFocus(Qt::MouseFocusReason);  // as the press gives it
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        // Confirms that the click did disable the button, which is the event that passes the focus
        // on.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(bar->value(), before);
        EXPECT_EQ(button->mapTo(scroll->viewport(), QPoint(0, 0)), at);
    }
}

TEST_F(ResultPanelTest, ReadingsTakeTheNewThemeOnCardsMadeBefore) {
    // Gives each word a pitch pattern, as this test looks at the label that draws the reading with
    // its accent.
    services_.cards.get_pattern = [](const QString&, const QString&) { return std::optional<int>(0); };
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    auto* reading = cards(*panel).first()->findChild<lookup::PitchAccentLabel*>();
    ASSERT_NE(reading, nullptr);
    // Counts pixels of exactly this colour. Blended pixels at glyph edges do not count, so zero
    // means that nothing is drawn in the plain colour.
    auto pixels_of = [reading](const QString& colour) {
        const QImage shot = reading->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y).rgb() == QColor(colour).rgb();
        return n;
    };
    const QString dark = ui::theme::TEXT_MUTED();
    ASSERT_GT(pixels_of(dark), 0);
    ui::theme::set_mode(QStringLiteral("light"));
    // The same label is grabbed before and after, so the existing card has to repaint in the new
    // colour; a rebuilt card would not serve.
    panel->refresh_theme();
    EXPECT_EQ(pixels_of(dark), 0);
    EXPECT_GT(pixels_of(ui::theme::TEXT_MUTED()), 0);
}

TEST_F(ResultPanelTest, AmpersandsInTrailAndRelatedWordsShowAsWritten) {
    // What a button shows: "&&" is one "&", a lone "&" marks a shortcut.
    auto shown = [](QPushButton* b) {
        QString out;
        const QString text = b->text();
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == u'&' && i + 1 < text.size()) ++i;
            out += text[i];
        }
        return out;
    };
    services_.cards.lookup = [](const QString& w) {
        return QList<language::DictEntry>{
            {w, QStringLiteral("よみ"), {QStringLiteral("gloss")}, {}, {}, {}, {QStringLiteral("R&D")}, std::nullopt}};
    };
    auto panel = make_panel();
    panel->load(QStringLiteral("Q&A"));
    header_drill(cards(*panel).first())->click();
    const QList<QPushButton*> row = crumbs(*panel);
    ASSERT_EQ(row.size(), 2);
    QList<QPushButton*> related;
    for (QPushButton* b : drill_points(*panel))
        if (b->objectName() == QLatin1String("BreadcrumbLink")) related << b;
    ASSERT_FALSE(related.isEmpty());
    for (QPushButton* b : {row[0], row[1], related.first()}) {
        // An empty sequence means that no single "&" was left to act as a shortcut marker.
        EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty()) << b->text().toStdString();
    }
    EXPECT_EQ(shown(row[0]), QStringLiteral("Q&A"));
    EXPECT_EQ(shown(row[1]), QStringLiteral("Q&Aア"));
    EXPECT_EQ(shown(related.first()), QStringLiteral("→ R&D"));
}

TEST_F(ResultPanelTest, TenDrillsReachTheLimitAndACrumbLiftsIt) {
    auto panel = make_panel();
    panel->load(QStringLiteral("文"));
    for (int i = 0; i < 10; ++i) {
        // Looked up again in each round, because every drill replaces the cards and the previous
        // button goes with them.
        QPushButton* drill = header_drill(cards(*panel).first());
        ASSERT_TRUE(drill->isEnabled()) << i;
        drill->click();
    }
    // The starting text plus ten drills.
    ASSERT_EQ(crumbs(*panel).size(), 11);
    const QList<QPushButton*> points = drill_points(*panel);
    ASSERT_GE(points.size(), 6);  // per card: header, related word, kanji
    // At the limit each point is disabled with the depth message. That includes the kanji 文, which
    // is also in the trail, so the depth message takes precedence over the "already viewing" one.
    for (QPushButton* b : points) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->toolTip(), QStringLiteral("Maximum drill depth (10) reached"));
    }

    // Index 3 is the view after three drills. The crumbs behind it are dropped, which brings the
    // depth back under the limit.
    crumbs(*panel)[3]->click();
    const QList<QPushButton*> row = crumbs(*panel);
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[3]->text(), QStringLiteral("文アアア"));
    int enabled = 0;
    for (QPushButton* b : drill_points(*panel)) {
        // The trail is now 文, 文ア, 文アア, 文アアア. The headers lead to 文アアアア and 文アアアイ and the related
        // words to 関連, none of them in the trail; the two kanji points lead to 文, which is.
        if (b->isEnabled())
            ++enabled;
        else
            EXPECT_EQ(b->toolTip(), QStringLiteral("Already viewing 文 earlier in this trail"));
    }
    EXPECT_EQ(enabled, 4);  // two headers and two related words; the kanji 文 is in the trail
}

TEST_F(ResultPanelTest, TheTrailKeepsTheFirstScreenshotUntilAHostLoad) {
    // With automatic saving every card stores its word with the screenshot it got.
    cfg_.auto_save_to_words = true;
    // Reports whether the first stored row of this word has a screenshot. A word that was not
    // saved is recorded as a failure of its own, so it cannot pass for a row without a screenshot.
    auto screenshot_of = [](const QString& word) {
        for (const auto& row : stores::words::recent())
            if (row.word == word) return !row.screenshot_path.isEmpty();
        ADD_FAILURE() << "not saved: " << word.toStdString();
        return false;
    };
    auto panel = make_panel();
    QPixmap shot(8, 8);
    shot.fill(Qt::red);
    panel->load(QStringLiteral("文"), shot);
    header_drill(cards(*panel).first())->click();
    EXPECT_TRUE(screenshot_of(QStringLiteral("文アイ")));  // a card of the drilled view
    // Going back and drilling along another branch must still use the screenshot from the original
    // load, although neither step passes one.
    crumbs(*panel)[0]->click();
    header_drill(cards(*panel).last())->click();
    EXPECT_TRUE(screenshot_of(QStringLiteral("文イア")));

    // A load from outside starts a new trail. It brings no screenshot, so the old one must not be
    // attached to the new words.
    panel->load(QStringLiteral("本"));
    EXPECT_TRUE(crumbs(*panel).isEmpty());
    EXPECT_FALSE(screenshot_of(QStringLiteral("本ア")));
    // The new view's cards do not see the old trail as visited.
    for (WordCard* card : cards(*panel)) EXPECT_TRUE(header_drill(card)->isEnabled());
}

}  // namespace

// A long text: the first cards come with load(), the rest on later turns of
// the event loop, in token order. Every card logs its showing, so the k-th
// card of a repeated word shows k, and the log ends with one row per card;
// a translation that arrived meanwhile reaches the cards built after it.
// Notes how many word cards the panel had when it was first painted.
class FirstPaintCards : public QObject {
public:
    // -1 means that no paint has been seen yet, which keeps it apart from a first paint with zero
    // cards.
    qsizetype cards = -1;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter runs before the panel handles its paint event, so the count is what that
        // first paint can show. Later paints leave it alone.
        if (event->type() == QEvent::Paint && cards < 0) cards = watched->findChildren<WordCard*>().size();
        // Lets the event go on to the panel; returning true would suppress the painting.
        return false;
    }
};

// A shown panel paints its first cards before building the rest; the cards
// added on later turns stack under each other at the height their content
// needs, none squeezed or overlapping.
TEST_F(ResultPanelTest, ShownPanelPaintsFirstCardsThenStacksTheRest) {
    constexpr int kTokens = 40;
    services_.tokenize = [](const QString&) {
        QList<language::Token> out;
        for (int i = 0; i < kTokens; ++i) {
            const QString word = QStringLiteral("語%1").arg(i);
            out.append({word, word, QStringLiteral("よみ"), QStringLiteral("名詞"), {QStringLiteral("名詞")}});
        }
        return out;
    };
    services_.cards.lookup = [](const QString& w) {
        // Every third meaning wraps over several lines.
        const QString gloss = w.endsWith(QLatin1Char('0')) || w.endsWith(QLatin1Char('3'))
                                  ? QStringLiteral("a meaning long enough to wrap over several lines of the card ").repeated(3)
                                  : QStringLiteral("gloss");
        return QList<language::DictEntry>{{w, QStringLiteral("よみ"), {gloss}, {}, {}, {}, {}, std::nullopt}};
    };
    auto panel = make_panel();
    panel->resize(440, 420);
    panel->show();
    FirstPaintCards first;
    // Installed right before load(), with no event-loop turn in between, so the first paint it
    // records belongs to the loaded text.
    panel->installEventFilter(&first);
    QSignalSpy finished(panel.get(), &ResultPanel::cards_finished);
    panel->load(QStringLiteral("長い文章"));
    // The signal may already have come during load(). QSignalSpy::wait() waits for a further
    // emission, so the count is checked first.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    EXPECT_EQ(first.cards, ResultPanel::kFirstSliceCards);
    QCoreApplication::processEvents();

    const QList<WordCard*> built = cards(*panel);
    ASSERT_EQ(built.size(), kTokens);
    for (int i = 0; i < kTokens; ++i) {
        WordCard* card = built[i];
        EXPECT_TRUE(card->isVisible()) << i;
        // A card has exactly the height its wrapped content needs at its width; a smaller value
        // would mean a squeezed card.
        EXPECT_EQ(card->height(), card->heightForWidth(card->width())) << i;
        if (i > 0) {
            // bottom() is the card's last pixel row, so strictly greater means that the two cards
            // share no row.
            EXPECT_GT(card->y(), built[i - 1]->geometry().bottom()) << i;
        }
    }

    // A card that needs more room later pushes the ones below down; so does
    // a narrower list, whose cards wrap anew.
    const int taller = built[1]->height() + 100;
    built[1]->setMinimumHeight(taller);
    QCoreApplication::processEvents();
    EXPECT_EQ(built[1]->height(), taller);
    // At 300 px the long meanings wrap over more lines, so the stack has to work out heights and
    // positions again for cards that already exist.
    panel->resize(300, 420);
    QCoreApplication::processEvents();
    for (int i = 1; i < kTokens; ++i) {
        EXPECT_EQ(built[i]->width(), built[0]->width()) << i;
        EXPECT_GT(built[i]->y(), built[i - 1]->geometry().bottom()) << i;
    }
    // The widget holding the cards must reach down to the last one, or the end of the list could
    // not be scrolled to.
    EXPECT_GE(built[0]->parentWidget()->height(), built.last()->geometry().bottom());
}

TEST_F(ResultPanelTest, LongTextBuildsInSlicesInOrderAndCountsEveryShowing) {
    constexpr int kTokens = 150;
    services_.tokenize = [](const QString& text) {
        QList<language::Token> out;
        // Short texts read as two words, which the load of 文 at the end of this test relies on.
        if (text.size() < 10) return two_words(text);
        for (int i = 0; i < kTokens; ++i) {
            // Every third token is 日本, 50 of the 150; the other 100 words are all different.
            const QString word = i % 3 == 0 ? QStringLiteral("日本") : QStringLiteral("語%1").arg(i);
            out.append({word, word, QStringLiteral("よみ"), QStringLiteral("名詞"), {QStringLiteral("名詞")}});
        }
        return out;
    };
    QStringList notes;
    services_.cards.sentence_reading = [](const QString& s) { return s; };
    services_.cards.sentence_kana = [](const QString& s) { return s; };
    services_.cards.create_anki_worker = [&notes](core::Config&, const services::AnkiNote& note, QObject*,
                                                  lookup::AnkiCallbacks) {
        // Keeps the translation each note was given, which shows whether a card knew it by the
        // time of the click.
        notes << note.sentence_translation;
        return QThread::create([] {});
    };
    auto panel = make_panel();
    QSignalSpy finished(panel.get(), &ResultPanel::cards_finished);
    const QString text = QStringLiteral("長い文章がここにあります。").repeated(3);
    panel->load(text);
    EXPECT_GE(panel->findChildren<WordCard*>().size(), ResultPanel::kFirstSliceCards);
    ASSERT_EQ(translations_.size(), 1);
    // Answers while part of the list may still be missing: the first card exists already, the last
    // ones are built later.
    translations_[0].callbacks.done(QStringLiteral("a long text"));
    ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
    EXPECT_FALSE(panel->building_cards());

    const QList<WordCard*> built = panel->findChildren<WordCard*>();
    ASSERT_EQ(built.size(), kTokens);
    EXPECT_EQ(footer_left(*panel), QStringLiteral("150 words · JMdict"));
    int nihon = 0;
    for (int i = 0; i < kTokens; ++i) {
        // findChildren follows creation order, which is token order.
        const QLabel* word = nullptr;
        for (QLabel* l : built[i]->findChildren<QLabel*>())
            if (l->objectName() == QLatin1String("WordKanji")) word = l;
        ASSERT_NE(word, nullptr);
        const QString expected = i % 3 == 0 ? QStringLiteral("日本") : QStringLiteral("語%1").arg(i);
        EXPECT_EQ(word->text(), expected);
        if (i % 3 != 0) continue;
        ++nihon;
        QString seen;
        for (QLabel* l : built[i]->findChildren<QLabel*>())
            if (l->text().startsWith(QLatin1String("Seen "))) seen = l->text();
        // The first showing has no "Seen" label. Token 3 is the second 日本 and shows "Seen 2×", and
        // token 147, the fiftieth, shows "Seen 50×".
        EXPECT_EQ(seen, nihon >= 2 ? QStringLiteral("Seen %1×").arg(nihon) : QString()) << i;
    }
    EXPECT_EQ(stores::word_seen::seen_count(QStringLiteral("日本"), QStringLiteral("よみ")), nihon);
    // Each card counts as one sighting: 50 for 日本 and one for each of the other 100 words.
    EXPECT_EQ(stores::word_seen::seen_total(), kTokens);

    // The first card was built before the translation arrived and the last one belongs to the end
    // of the list; both notes must carry it.
    for (WordCard* card : {built.first(), built.last()})
        for (QPushButton* b : card->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(" Add to Anki")) b->click();
    EXPECT_EQ(notes, QStringList({"a long text", "a long text"}));

    // A new load drops what was still to come of the old text.
    panel->load(text);
    panel->load(QStringLiteral("文"));
    // Two turns in which slices left over from the long text could still run and add their cards.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building_cards());
    EXPECT_EQ(cards(*panel).size(), 2);
}


// Clearing a long card list holds no turn for all of it: the old cards are
// out of sight at once and deleted a few per turn.
TEST(CardStackTest, ClearingALongListHidesAllAndDeletesAFewPerTurn) {
    QWidget host;
    host.resize(400, 600);
    auto* stack = new lookup::detail::CardStack(6, &host);
    stack->resize(400, 600);
    // A QPointer turns null when its widget is deleted, so the test can count the living cards
    // without touching freed ones.
    QList<QPointer<QWidget>> cards;
    QList<QWidget*> batch;
    for (int i = 0; i < 200; ++i) {
        auto* card = new QLabel(QStringLiteral("card %1").arg(i), stack);
        cards.append(card);
        batch.append(card);
    }
    stack->append(batch);
    host.show();

    stack->clear();
    // The stack gives up its cards at once, although the widgets themselves still exist for some
    // turns.
    EXPECT_EQ(stack->count(), 0);
    EXPECT_TRUE(std::none_of(cards.begin(), cards.end(), [](const QPointer<QWidget>& c) { return c && c->isVisible(); }));

    // Delivers the deletes queued so far without running other events, so the rest stays for later
    // turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto alive = [&] { return std::count_if(cards.begin(), cards.end(), [](const QPointer<QWidget>& c) { return !c.isNull(); }); };
    // More than 150 and fewer than 200 alive means that this step deleted between 1 and 49 cards:
    // some, but far from the whole list.
    EXPECT_GT(alive(), 150);  // one turn's share only
    EXPECT_LT(alive(), 200);

    // The remaining cards must go within the turns that process_deletions() runs, with no further
    // call to the stack.
    process_deletions();
    EXPECT_EQ(alive(), 0);
}
