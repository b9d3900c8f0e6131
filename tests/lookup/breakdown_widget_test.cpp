/*
 * Checks word cards and kanji chips as a user meets them: what they show, what their buttons do,
 * and what reaches the word store, the seen log, the error log and the Anki note. The fixture
 * fills a small dictionary in a temporary folder and answers the card's services from maps that a
 * test fills before it builds a card. Worker factories are faked as well: they keep the callbacks,
 * and the test calls these to play a worker's success or failure. A failure opens a modal box that
 * blocks the caller, so the timer that answers it must be running first. Two late tests use real
 * threads to check delivery and parking, and the last compares a wrapping label's heights with a
 * plain QLabel's.
 */
#include "lookup/breakdown_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>

#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "core/thread_parking.h"
#include "language/dictionary_fixture.h"
#include "language/pitch_accent.h"
#include "lookup/pitch_accent_label.h"
#include "lookup/wrapped_label.h"
#include "services/anki.h"
#include "stores/word_seen.h"
#include "stores/words.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

using namespace sorvane;
using lookup::AnkiCallbacks;
using lookup::CardServices;
using lookup::PlayerCallbacks;
using lookup::SpeechCallbacks;
using lookup::detail::KanjiChip;
using lookup::detail::WordCard;
using services::AnkiNote;
using sorvane::testing::Fixture;

namespace {

// The tag list has six slots, and callers vary just the fifth, the conjugation type, which decides
// the forms in the card's table. Passing "下一段-バ行" gives 食べます and 食べない, while "カ行変格" gives 来ます
// (きます).
QStringList verb_pos(const char* type) {
    return {QStringLiteral("動詞"), QStringLiteral("一般"),  QStringLiteral("*"),
            QStringLiteral("*"),    QString::fromUtf8(type), QStringLiteral("終止形-一般")};
}
// The first slot, 助詞, is what turns a card into a "(grammar)" card. Tests that need an auxiliary
// verb copy this list and replace that slot with 助動詞.
const QStringList kParticlePos = {QStringLiteral("助詞"), QStringLiteral("格助詞"), QStringLiteral("*"),
                                  QStringLiteral("*"),    QStringLiteral("*"),      QStringLiteral("*")};
const QStringList kNounPos = {QStringLiteral("名詞"), QStringLiteral("普通名詞"), QStringLiteral("一般"),
                              QStringLiteral("*"),    QStringLiteral("*"),        QStringLiteral("*")};

// The main part of speech is copied from the first tag, and value(0) yields an empty string if the
// list is empty. The token's base_reading stays at its default here, so a test about an inflected
// word has to set it afterwards.
language::Token token(const QString& surface, const QString& form, const QString& reading,
                      const QStringList& pos = kNounPos) {
    return {surface, form, reading, pos.value(0), pos};
}

// Searches the whole tree below root, hidden widgets included, and matches the object name
// exactly. The result may be empty, and callers that chain value(0) then get a null pointer.
template <class W>
QList<W*> named(QWidget* root, const QString& object_name) {
    QList<W*> out;
    for (W* w : root->findChildren<W*>())
        if (w->objectName() == object_name) out << w;
    return out;
}

// The match is on the exact text, and the card's icon buttons carry a leading space: " Save" and "
// Saved" are different buttons to this search. That lets a null or non-null result tell which
// state a button is in.
QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The speaker is told apart by its tooltip, the same string that drill_button() uses to rule it
// out, so both helpers must change together if that wording does.
QPushButton* speak_button(QWidget* root) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->toolTip() == QStringLiteral("Play pronunciation")) return b;
    return nullptr;
}

// The header's drill button: the card's own icon button that is not the speaker.
QPushButton* drill_button(QWidget* card) {
    // Looking at direct children alone matters: a KanjiChip inside the card has a drill button
    // with the same object name, "IconButton", and a recursive search could return that one
    // instead.
    for (QPushButton* b : card->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (b->objectName() == QStringLiteral("IconButton") && b->toolTip() != QStringLiteral("Play pronunciation"))
            return b;
    return nullptr;
}

// Label texts of the conjugation table that are shown (not hidden) on the card.
QStringList shown_conjugations(QWidget* card) {
    QStringList out;
    // Two filters pick the forms out of the table. A label with its own style sheet is a muted
    // caption, not a form, and isHidden() is used because these cards are not shown on screen,
    // where isVisible() would be false even for a form that the table displays.
    for (QFrame* frame : named<QFrame>(card, QStringLiteral("Card")))
        for (QLabel* label : frame->findChildren<QLabel*>())
            if (!label->isHidden() && label->styleSheet().isEmpty()) out << label->text();
    return out;
}

// Both strings stay empty until a box has been answered, so a non-empty title also serves as the
// sign that the box appeared.
struct Warning {
    QString title;
    QString text;
};

// Answers the next modal message box with OK and records what it said.
void answer_next_message_box(Warning* seen) {
    // The box runs its own event loop inside the call that opens it, so code after that call can't
    // answer it; a timer tick can, because the nested loop delivers it. The timer has no parent
    // and deletes itself after the first box. The Warning must stay alive until then.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        // Ticks that arrive before the box is up find no active modal widget and do nothing, so
        // the timer may be started well ahead of the failure.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *seen = {box->windowTitle(), box->text()};
            // The title and text are copied first, because the click ends the box's loop and the
            // code that opened it then carries on.
            box->button(QMessageBox::Ok)->click();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Fake worker factories: they hand out threads that do nothing and keep the
// callbacks so a test can deliver results as the real workers would.
struct FakeWorkers {
    // Each factory call appends one entry, so the size of the list is also the number of fetches
    // started, and speech[1] answers the second fetch.
    QList<SpeechCallbacks> speech;
    QStringList spoken_words;
    QList<AnkiCallbacks> anki;
    QList<AnkiNote> notes;
    QList<PlayerCallbacks> players;
    QList<QByteArray> played;
    // Holds the threads that a card handed to stop_worker, in order. They are recorded and nothing
    // more: the fake neither waits for them nor deletes them.
    QList<QThread*> stopped;

    // The lambdas capture this object, so it has to outlive the calls that cards make through the
    // services.
    void install(CardServices& s) {
        s.speech_available = [] { return true; };
        s.create_pronunciation_worker = [this](const QString& word, const QString& reading, core::Config&, QObject*,
                                               SpeechCallbacks cb) {
            spoken_words << word + QLatin1Char('|') + reading;
            speech << cb;
            // The thread's body is empty, so no result comes from it. An outcome happens when the
            // test calls the stored callback, which makes the order of events fixed.
            return QThread::create([] {});
        };
        s.create_anki_worker = [this](core::Config&, const AnkiNote& note, QObject*, AnkiCallbacks cb) {
            notes << note;
            anki << cb;
            return QThread::create([] {});
        };
        // Playback has no end of its own either: the returned function stores the bytes, and the
        // card counts as playing until the test calls the player's finished().
        s.create_player = [this](QObject*, PlayerCallbacks cb) {
            players << cb;
            return std::function<void(const QByteArray&)>([this](const QByteArray& data) { played << data; });
        };
        s.stop_worker = [this](QThread* worker) { stopped << worker; };
    }
};

class WordCardTest : public ::testing::Test {
protected:
    // Each test gets its own dictionary, then the installed services with replacements laid over
    // them. The replacements go in last, since an assignment from installed() would overwrite
    // them.
    void SetUp() override {
        {
            // The builder lives in its own block so that it is destroyed before the Dictionary
            // below is made for the same file.
            Fixture f(dir_.filePath(QStringLiteral("jamdict.db")));
            // The entry has more than a card shows, so that limits can be seen: five glosses of
            // which three appear, and two parts of speech of which one gets a pill. 飲む・のむ・1
            // becomes the antonym chip and 食う the see-also chip.
            f.add_entry({"食べる"}, {"たべる"},
                        {{{"to eat", "to live on", "to consume", "to devour", "to feed"},
                          {"v1", "vt"},
                          {"colloquial"},
                          {"飲む・のむ・1"},
                          {"食う"}}});
            f.add_entry({"が"}, {"が"}, {{{"but", "however"}, {"conj"}}});
            // The last list names the source language, and "eng" is what produces the "from
            // English" pill.
            f.add_entry({}, {"テレビ"}, {{{"television"}, {"n"}, {}, {}, {}, {"eng"}}});
            f.add_entry({}, {"ひらがな"}, {{{"hiragana"}, {"n"}}});
            f.add_entry({"食べ放題"}, {"たべほうだい"}, {{{"all-you-can-eat"}, {"n"}}});
            f.add_character("食", 2, {"eat", "food", "meal"}, {"ショク", "ジキ", "シ"}, {"く.う", "た.べる"});
            f.add_character("日", 1, {"day"}, {"ニチ"}, {"ひ"});
            f.add_character("本", 1, {"book"}, {"ホン"}, {"もと"});
        }
        dict_ = std::make_unique<language::Dictionary>(dir_.filePath(QStringLiteral("jamdict.db")));
        services_ = CardServices::installed();
        // Each lookup is noted before it is answered, so tests can check which forms a card tried,
        // in what order, and that some cards tried none.
        services_.lookup = [this](const QString& w) {
            lookups_ << w;
            return dict_->lookup(w);
        };
        services_.lookup_alternatives = [this](const QString& t) { return dict_->lookup_alternatives(t); };
        services_.lookup_kanji = [this](const QString& t) { return dict_->lookup_kanji(t); };
        services_.dictionary_problem = [this] { return dict_->problem(); };
        // A missing key answers nullopt, meaning no example. The key is the string the card asks
        // for, so an entry under another form of the word shows up in a test if the wrong form is
        // used.
        services_.example_sentence = [this](const QString& form) -> std::optional<language::ExampleSentence> {
            if (!examples_.contains(form)) return std::nullopt;
            return examples_.value(form);
        };
        // The reading is ignored here, so a level set for a word applies whatever its reading.
        services_.get_level = [this](const QString& word, const QString&) -> std::optional<QString> {
            if (!levels_.contains(word)) return std::nullopt;
            return levels_.value(word);
        };
        // Word and reading form the key together, as in "行く|いく". A card that asks with the
        // inflected reading therefore gets a different answer or none.
        services_.get_pattern = [this](const QString& word, const QString& reading) -> std::optional<int> {
            const QString key = word + QLatin1Char('|') + reading;
            if (!patterns_.contains(key)) return std::nullopt;
            return patterns_.value(key);
        };
        // The prefixes mark which service a string went through: 私が食べる comes back as R:私が食べる from
        // this one and as K:私が食べる from the next, so two swapped note fields would be noticed.
        services_.sentence_reading = [](const QString& s) { return QStringLiteral("R:") + s; };
        services_.sentence_kana = [](const QString& s) { return QStringLiteral("K:") + s; };
        fakes_.install(services_);
    }

    // The defaults describe a card at the start of a trail: nothing visited and further drilling
    // allowed. The card has no parent, so the returned pointer is its sole owner. Set up the maps,
    // services_ and cfg_ before calling, because a card does much of its work while it is built.
    std::unique_ptr<WordCard> card(const language::Token& t, const QString& sentence, const QSet<QString>& visited = {},
                                   bool depth_ok = true, std::optional<QPixmap> screenshot = std::nullopt) {
        return std::make_unique<WordCard>(cfg_, t, sentence, std::move(screenshot), visited, depth_ok, nullptr,
                                          services_);
    }

    language::Token taberu() const { return token("食べる", "食べる", "たべる", verb_pos("下一段-バ行")); }

    // Members are destroyed in reverse order, so with the folder declared first the dictionary is
    // gone before the folder and its database file are removed.
    QTemporaryDir dir_;
    std::unique_ptr<language::Dictionary> dict_;
    CardServices services_;
    FakeWorkers fakes_;
    core::Config cfg_;
    QStringList lookups_;
    QHash<QString, language::ExampleSentence> examples_;
    QHash<QString, QString> levels_;
    QHash<QString, int> patterns_;
};

}  // namespace

// The first case shows the limits. Of three on readings and two kun readings the chip lists two of
// each, and of three meanings it lists two, while the tooltip gives them in full. An empty list
// becomes "-" on the chip and loses its line in the tooltip, and a grade of 0 is left out just
// like a missing one.
TEST(KanjiChip, ReadingsMeaningsAndTooltip) {
    struct Case {
        language::KanjiInfo info;
        QString readings;
        QString meanings;
        QString tooltip;
    };
    const Case cases[] = {
        {{"食", {"eat", "food", "meal"}, {"ショク", "ジキ", "シ"}, {"く.う", "た.べる"}, {"人", "良"}, 2},
         "ショク、ジキ、く.う、た.べる",
         "eat, food",
         "食\nGrade 2 kanji\nOn: ショク、ジキ、シ\nKun: く.う、た.べる\nComponents: 人 良\nMeaning: eat, food, meal"},
        {{"〆", {}, {}, {}, {}, std::nullopt}, "-", "-", "〆"},
        {{"丼", {}, {}, {"どんぶり"}, {}, 0}, "どんぶり", "-", "丼\nKun: どんぶり"},
        {{"乙", {"second"}, {"オツ"}, {}, {}, 9}, "オツ", "second", "乙\nGrade 9 kanji\nOn: オツ\nMeaning: second"},
    };
    for (const Case& c : cases) {
        KanjiChip chip(c.info);
        EXPECT_EQ(chip.objectName(), "KanjiChip");
        EXPECT_EQ(named<QLabel>(&chip, "KanjiChipLiteral").value(0)->text(), c.info.literal);
        QLabel* readings = named<QLabel>(&chip, "KanjiChipReading").value(0);
        QLabel* meanings = named<QLabel>(&chip, "KanjiChipMeaning").value(0);
        EXPECT_EQ(readings->text(), c.readings);
        EXPECT_FALSE(readings->wordWrap());
        EXPECT_EQ(meanings->text(), c.meanings);
        EXPECT_TRUE(meanings->wordWrap());
        EXPECT_EQ(meanings->maximumWidth(), 90);
        EXPECT_EQ(chip.toolTip(), c.tooltip);
    }
}

// The first case breaks both limits at once and gets the depth message, so depth is checked before
// the trail. The third shows that the trail is compared by whole word: having visited 食べる does not
// block 食.
TEST(KanjiChip, DrillButtonFollowsTrailLimits) {
    const language::KanjiInfo info{"食", {"eat"}, {}, {}, {}, std::nullopt};
    struct Case {
        QSet<QString> visited;
        bool depth_ok;
        bool enabled;
        QString tooltip;
    };
    const Case cases[] = {
        {{"食"}, false, false, "Maximum drill depth (10) reached"},
        {{"食"}, true, false, "Already viewing 食 earlier in this trail"},
        {{"食べる"}, true, true, "Look up 食 on its own"},
    };
    for (const Case& c : cases) {
        KanjiChip chip(info, c.visited, c.depth_ok);
        QPushButton* drill = named<QPushButton>(&chip, "IconButton").value(0);
        ASSERT_NE(drill, nullptr);
        EXPECT_TRUE(drill->text().isEmpty());
        EXPECT_EQ(drill->isEnabled(), c.enabled);
        EXPECT_EQ(drill->toolTip(), c.tooltip);
        // click() on a disabled button does nothing in Qt, so the same click covers both outcomes:
        // one signal carrying the kanji, or none.
        QSignalSpy spy(&chip, &KanjiChip::drill_requested);
        drill->click();
        ASSERT_EQ(spy.size(), c.enabled ? 1 : 0);
        if (c.enabled) {
            EXPECT_EQ(spy[0][0].toString(), "食");
        }
    }
}

// Everything a card could wrongly use is on offer: the dictionary has an entry for が, an example
// is set and auto-save is on. The absences checked below therefore come from the particle rule and
// not from missing data. The level pill is the exception and still appears.
TEST_F(WordCardTest, ParticleIsGrammarWithoutLookupOrLog) {
    levels_["が"] = "N5";
    examples_["が"] = {"私が食べる。", "I eat."};
    cfg_.auto_save_to_words = true;
    QStringList auxiliary = kParticlePos;
    auxiliary[0] = "助動詞";
    auto aux = card(token("た", "た", "た", auxiliary), "食べた");
    EXPECT_EQ(named<QLabel>(aux.get(), "WordGloss").value(0)->text(), "(grammar)");
    auto c = card(token("が", "が", "が", kParticlePos), "私が食べる");
    // Covers the auxiliary's card too, as that one was built earlier and would have left its
    // lookup in the same list.
    EXPECT_TRUE(lookups_.isEmpty());
    EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(0)->text(), "(grammar)");
    EXPECT_EQ(named<QLabel>(c.get(), "LevelPill").value(0)->text(), "N5");
    EXPECT_TRUE(named<QLabel>(c.get(), "Pill").isEmpty());
    EXPECT_TRUE(named<QFrame>(c.get(), "ExampleSentenceBox").isEmpty());
    EXPECT_TRUE(named<QFrame>(c.get(), "Card").isEmpty());
    EXPECT_EQ(stores::word_seen::seen_total(), 0);
    EXPECT_TRUE(stores::words::recent().empty());
    const QString tip = "No dictionary entry for this word — will save without a meaning.";
    EXPECT_EQ(button(c.get(), " Save")->toolTip(), tip);
    EXPECT_EQ(button(c.get(), " Add to Anki")->toolTip(), tip);
    EXPECT_TRUE(button(c.get(), " Save")->isEnabled());
}

TEST_F(WordCardTest, UnknownWordReadsNoDictionaryEntry) {
    auto c = card(token("ぬぬぬ", "ぬぬぬ", "ぬぬぬ"), "ぬぬぬです");
    // The dictionary form is tried first and the surface second. The two are the same string here
    // and it is still looked up twice.
    EXPECT_EQ(lookups_, QStringList({"ぬぬぬ", "ぬぬぬ"}));
    EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(0)->text(), "(no dictionary entry)");
    EXPECT_EQ(stores::word_seen::seen_total(), 0);
}

// An English word typed on its own shows the Japanese words for it; the
// same word inside Japanese text is a loan word and names its own entry.
TEST_F(WordCardTest, AnEnglishWordShowsItsJapaneseWords) {
    // The query "eat" finds the gloss "to eat", and the kanji spelling is shown with its reading
    // in brackets. テレビ has no kanji spelling, so it stands alone below.
    auto eat = card(token("eat", "eat", ""), "eat");
    EXPECT_EQ(named<QLabel>(eat.get(), "WordGloss").value(0)->text(), "食べる (たべる)");
    EXPECT_EQ(named<QLabel>(eat.get(), "Pill").value(0)->text(), "v1");
    auto tv = card(token("television", "television", ""), "television");
    EXPECT_EQ(named<QLabel>(tv.get(), "WordGloss").value(0)->text(), "テレビ");
    // Both cards so far went through the other dictionary calls. An entry in this list would mean
    // that the ordinary Japanese lookup had been tried on the English word.
    EXPECT_TRUE(lookups_.isEmpty());
    // The reading and form are as before; just the sentence changes. The Japanese text in it sends
    // the word down the ordinary lookup, which finds nothing for "eat".
    auto loan = card(token("eat", "eat", ""), "eatを見た");
    EXPECT_EQ(named<QLabel>(loan.get(), "WordGloss").value(0)->text(), "(no dictionary entry)");
    EXPECT_FALSE(lookups_.isEmpty());
}

TEST_F(WordCardTest, SurfaceFallbackShowsSurfaceEntryButKeysOnDictionaryForm) {
    // Only the surface 食べ放題 has a dictionary entry, but the example is wanted under the form
    // 食べ放題だ. The "wrong" pair under the surface would appear if the card had switched its key
    // along with the entry.
    examples_["食べ放題だ"] = {"ja", "en"};
    examples_["食べ放題"] = {"wrong", "wrong"};
    auto c = card(token("食べ放題", "食べ放題だ", "たべほうだい"), "食べ放題に行く");
    EXPECT_EQ(lookups_, QStringList({"食べ放題だ", "食べ放題"}));
    EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(0)->text(), "all-you-can-eat");
    EXPECT_EQ(stores::word_seen::seen_count("食べ放題だ", "たべほうだい"), 1);
    // The example's Japanese line has the same object name as the gloss and comes second in the
    // tree, hence index 1.
    EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(1)->text(), "ja");
}

// The saved row has to match what the card displays: the same three glosses joined by "; " out of
// five, and the single part of speech of its pill. An entry was found, so the Save button has no
// tooltip about a missing meaning.
TEST_F(WordCardTest, FirstThreeGlossesOnePillAndSavedMeaning) {
    auto c = card(taberu(), "パンを食べる");
    EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(0)->text(), "to eat; to live on; to consume");
    const auto pills = named<QLabel>(c.get(), "Pill");
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills[0]->text(), "v1");
    EXPECT_TRUE(button(c.get(), " Save")->toolTip().isEmpty());
    button(c.get(), " Save")->click();
    const auto saved = stores::words::recent();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].meaning, "to eat; to live on; to consume");
    EXPECT_EQ(saved[0].pos, "v1");
    EXPECT_EQ(saved[0].word, "食べる");
    EXPECT_EQ(saved[0].reading, "たべる");
}

// A reading equal to the word, as with ひらがな, gets neither label nor drawing, even though a pattern
// exists for it. A reading that differs, if only in script as テレビ and てれび do, is shown as a label.
// If it also has a pattern, the drawing takes the label's place.
TEST_F(WordCardTest, ReadingOrPitchDrawing) {
    patterns_["ひらがな|ひらがな"] = 0;
    patterns_["食べる|たべる"] = 0;
    struct Case {
        language::Token token;
        bool reading_label;
        bool pitch;
    };
    const Case cases[] = {
        {token("ひらがな", "ひらがな", "ひらがな"), false, false},
        {token("テレビ", "テレビ", "てれび"), true, false},
        {taberu(), false, true},
    };
    for (const Case& c : cases) {
        auto w = card(c.token, "文");
        const auto reading = named<QLabel>(w.get(), "WordReading");
        const auto pitch = w->findChildren<lookup::PitchAccentLabel*>();
        // Sizes are asserted before the elements are read, since the checks below index the first
        // item.
        ASSERT_EQ(reading.size(), c.reading_label ? 1 : 0) << c.token.surface.toStdString();
        ASSERT_EQ(pitch.size(), c.pitch ? 1 : 0) << c.token.surface.toStdString();
        if (c.reading_label) {
            EXPECT_EQ(reading[0]->text(), c.token.reading);
            EXPECT_TRUE(reading[0]->toolTip().isEmpty());
        }
        if (c.pitch) {
            EXPECT_EQ(pitch[0]->toolTip(), "Heiban — starts low, rises, and stays high (no drop).");
        }
    }
}

TEST_F(WordCardTest, InflectedWordTakesItsDictionaryFormsReadingAndPitch) {
    patterns_["行く|いく"] = 0;
    patterns_["行く|いっ"] = 2;  // what a lookup by the inflected reading would wrongly find
    language::Token went = token("行っ", "行く", "いっ", verb_pos("五段-カ行"));
    // The token carries two readings: いっ belongs to the surface 行っ and いく to the dictionary form
    // 行く. The pitch, the Anki note and the saved word have to take the second.
    went.base_reading = "いく";
    auto c = card(went, "学校に行った");
    const auto pitch = c->findChildren<lookup::PitchAccentLabel*>();
    ASSERT_EQ(pitch.size(), 1);
    // The tooltip names 行く (いく) because the drawing describes a word other than the surface. For
    // 食べる, where surface and form agree, the description stands without that prefix.
    EXPECT_EQ(pitch[0]->toolTip(), "行く (いく): Heiban — starts low, rises, and stays high (no drop).");
    button(c.get(), " Add to Anki")->click();
    ASSERT_EQ(fakes_.notes.size(), 1);
    EXPECT_EQ(fakes_.notes[0].reading, "いく");
    EXPECT_EQ(fakes_.notes[0].word_furigana, "行く[いく]");
    button(c.get(), " Save")->click();
    ASSERT_EQ(stores::words::recent().size(), 1u);
    EXPECT_EQ(stores::words::recent()[0].reading, "いく");

    // No pattern for the dictionary form: none is drawn, the reading shows.
    language::Token bought = token("買い", "買う", "かい", verb_pos("五段-ワア行"));
    bought.base_reading = "かう";
    // The pattern is stored under the inflected reading かい, but the card asks for 買う with かう and
    // so finds none. The label then shows the surface's own reading, かい.
    patterns_["買う|かい"] = 1;
    auto none = card(bought, "買いました");
    EXPECT_TRUE(none->findChildren<lookup::PitchAccentLabel*>().isEmpty());
    ASSERT_EQ(named<QLabel>(none.get(), "WordReading").size(), 1);
    EXPECT_EQ(named<QLabel>(none.get(), "WordReading")[0]->text(), "かい");
}

// A seen log overwritten by garbage leaves only the count out: the cards
// build with their meanings, and the error is told once, not per card.
TEST_F(WordCardTest, GarbageSeenLogLeavesTheCardsWhole) {
    // The folder has to exist before the file can be opened for writing in it.
    QDir().mkpath(core::app_dir());
    {
        // The inner block closes the file, so that the bytes are on disk before the first card
        // reads the log.
        QFile f(stores::word_seen::word_seen_db_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
    }
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<WordCard> c;
        ASSERT_NO_THROW(c = card(token("テレビ", "テレビ", "てれび"), "テレビを見る"));
        EXPECT_EQ(named<QLabel>(c.get(), "WordGloss").value(0)->text(), "television");
        // With a working log the second and third card of this loop would show a Seen pill, so its
        // absence here means the count was skipped and not merely too low.
        for (QLabel* pill : named<QLabel>(c.get(), "Pill")) EXPECT_FALSE(pill->text().startsWith("Seen"));
    }
    QFile log(core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("The word-seen log"), 1);
}

// Building a card is itself what counts as a look-up. The first card brings テレビ to 1, which shows
// no pill; the second brings it to 2 and adds "Seen 2×" after the other pills.
TEST_F(WordCardTest, LoanWordPillAndSeenPillFromSecondLookUp) {
    auto first = card(token("テレビ", "テレビ", "てれび"), "テレビを見る");
    QStringList texts;
    for (QLabel* pill : named<QLabel>(first.get(), "Pill")) texts << pill->text();
    EXPECT_EQ(texts, QStringList({"n", "from English"}));

    auto second = card(token("テレビ", "テレビ", "てれび"), "テレビを見る");
    const auto pills = named<QLabel>(second.get(), "Pill");
    ASSERT_EQ(pills.size(), 3);
    EXPECT_EQ(pills[2]->text(), "Seen 2×");
    EXPECT_EQ(pills[2]->toolTip(),
              "You've looked up テレビ 2 times — a high count across sessions is a sign it hasn't stuck yet.");
}

// What a card shows of the word itself (not the Seen pill, which counts the
// cards built before it).
QStringList card_view(QWidget* card) {
    QStringList out;
    // The tooltip stands in for the drawing here, as it puts the pattern into words that can be
    // compared.
    for (auto* pitch : card->findChildren<lookup::PitchAccentLabel*>()) out << "pitch " + pitch->toolTip();
    for (QLabel* label : card->findChildren<QLabel*>())
        if (!label->text().startsWith("Seen ")) out << label->objectName() + " " + label->text();
    return out;
}

// The warm-up reads the pitch list in the background; a card built while it
// is still reading waits for it and shows what a card built afterwards shows.
TEST_F(WordCardTest, CardDuringTheWarmUpMatchesACardAfterIt) {
    const QString list = dir_.filePath(QStringLiteral("accents.txt"));
    // Opening a FIFO for reading waits for a writer, and reading ends once the writer has closed
    // it. That holds the warm-up inside load() for as long as the test wants.
    ASSERT_EQ(mkfifo(QFile::encodeName(list).constData(), 0600), 0);  // a read blocks until it is written
    language::PitchTable table(list);
    services_.get_pattern = [&table](const QString& word, const QString& reading) {
        return table.get_pattern(word, reading);
    };
    std::thread warm_up([&table] { table.load(); });
    std::thread writer([&list] {
        // The pause gives the card below time to ask for its pattern while the list is still
        // unread. The line written afterwards holds word, reading and pattern, separated by tabs.
        QThread::msleep(100);
        QFile fifo(list);
        if (fifo.open(QIODevice::WriteOnly)) fifo.write("食べる\tたべる\t2\n");
    });
    auto during = card(taberu(), "パンを食べる");
    // Both threads use locals of this test by reference, so they must be joined before it returns.
    // Joining here also makes sure that the list is fully read before the second card is built.
    writer.join();
    warm_up.join();
    auto after = card(taberu(), "パンを食べる");
    // Checked apart from the comparison below, because two cards that both lacked the drawing
    // would also be equal. Pattern 2 reads as a drop after mora 2.
    EXPECT_TRUE(card_view(during.get()).contains("pitch Nakadaka — rises, then drops after mora 2."));
    EXPECT_EQ(card_view(during.get()), card_view(after.get()));
}

// A drill button makes sense just when the sentence holds more than the word. The second case
// strips a space and an ideographic space, is left with 食べる itself and gets no button. A depth
// limit disables the chips along with the button, while a visited word disables only its own chip:
// in the last case 飲む is blocked and 食う is not.
TEST_F(WordCardTest, DrillButtonAndRelatedChips) {
    struct Case {
        QString sentence;
        QSet<QString> visited;
        bool depth_ok;
        bool has_drill;
        bool drill_enabled;
        QString drill_tip;
        bool antonym_enabled;
        bool see_also_enabled;
    };
    const Case cases[] = {
        {"パンを食べる", {"パンを食べる"}, true, true, true, "Look up 食べる on its own", true, true},
        {" 食べる\u3000", {"食べる"}, true, false, false, "", true, true},
        {"パンを食べる", {"パンを食べる"}, false, true, false, "Maximum drill depth (10) reached", false, false},
        {"パンを食べる",
         {"食べる", "飲む"},
         true,
         true,
         false,
         "Already viewing 食べる earlier in this trail",
         false,
         true},
    };
    for (const Case& c : cases) {
        auto w = card(taberu(), c.sentence, c.visited, c.depth_ok);
        QSignalSpy spy(w.get(), &WordCard::drill_requested);
        QPushButton* drill = drill_button(w.get());
        ASSERT_EQ(drill != nullptr, c.has_drill) << c.sentence.toStdString();
        if (drill) {
            EXPECT_EQ(drill->isEnabled(), c.drill_enabled);
            EXPECT_EQ(drill->toolTip(), c.drill_tip);
            drill->click();
        }
        // The reference 飲む・のむ・1 is split for display: the reading goes into brackets and the
        // number is dropped. The signal carries 飲む alone.
        QPushButton* antonym = button(w.get(), "≠ 飲む (のむ)");
        QPushButton* see_also = button(w.get(), "→ 食う");
        ASSERT_TRUE(antonym && see_also);
        EXPECT_EQ(antonym->isEnabled(), c.antonym_enabled);
        EXPECT_EQ(see_also->isEnabled(), c.see_also_enabled);
        if (c.antonym_enabled) {
            EXPECT_TRUE(antonym->toolTip().isEmpty());
        }
        antonym->click();
        see_also->click();
        // The list is built in the order of the clicks above: word, antonym, see-also. Disabled
        // buttons add nothing to it, so one comparison checks both the order and the silence.
        QStringList expected;
        if (c.drill_enabled) expected << "食べる";
        if (c.antonym_enabled) expected << "飲む";
        if (c.see_also_enabled) expected << "食う";
        QStringList got;
        for (const auto& args : spy) got << args[0].toString();
        EXPECT_EQ(got, expected) << c.sentence.toStdString();
        EXPECT_TRUE(speak_button(w.get()));
    }
}

// The "core" setting shows five forms, and the toggle opens the full table of 13 and folds it
// back. 食べよう is not among those 13, but "core_plus" adds it after the five together with 食べられる.
TEST_F(WordCardTest, ConjugationsCoreCorePlusAndToggle) {
    cfg_.conjugation_display = "core";
    auto core = card(taberu(), "文");
    EXPECT_EQ(shown_conjugations(core.get()),
              QStringList({"食べます", "食べない", "食べた", "食べなかった", "食べて"}));
    QPushButton* toggle = button(core.get(), "Show all forms ▾");
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Show fewer ▴");
    const QStringList all = shown_conjugations(core.get());
    EXPECT_EQ(all.size(), 13);
    EXPECT_FALSE(all.contains("食べよう"));
    toggle->click();
    EXPECT_EQ(toggle->text(), "Show all forms ▾");
    EXPECT_EQ(shown_conjugations(core.get()).size(), 5);

    cfg_.conjugation_display = "core_plus";
    auto plus = card(taberu(), "文");
    EXPECT_EQ(shown_conjugations(plus.get()).mid(5), QStringList({"食べられる", "食べよう"}));

    auto kuru = card(token("来る", "来る", "くる", verb_pos("カ行変格")), "文");
    // The stem of 来る is read differently in its forms, く in the dictionary form and き here, so the
    // form is shown with its reading.
    EXPECT_EQ(shown_conjugations(kuru.get()).value(0), "来ます (きます)");

    auto noun = card(token("テレビ", "テレビ", "てれび"), "文");
    EXPECT_TRUE(named<QFrame>(noun.get(), "Card").isEmpty());
    EXPECT_EQ(button(noun.get(), "Show all forms ▾"), nullptr);
}

// The fixture has no entry for 日本, but it does have 日 and 本, so chips depend on the kanji data and
// not on the word being found. A click inside a chip comes out as the card's own drill signal with
// that kanji.
TEST_F(WordCardTest, KanjiChipsOnePerKnownKanji) {
    auto two = card(token("日本", "日本", "にほん"), "日本へ");
    const auto chips = two->findChildren<KanjiChip*>();
    ASSERT_EQ(chips.size(), 2);
    QSignalSpy spy(two.get(), &WordCard::drill_requested);
    named<QPushButton>(chips[1], "IconButton").value(0)->click();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "本");
    // The chips share their row: stretch 1 each, no trailing stretch.
    QLayout* outer = two->layout();
    for (int i = 0; i < outer->count(); ++i) {
        // Items that hold a widget or a spacer have no layout, so the cast gives null and the loop
        // moves on until it reaches the row that contains the first chip.
        auto* row = qobject_cast<QBoxLayout*>(outer->itemAt(i)->layout());
        if (!row || row->indexOf(chips[0]) < 0) continue;
        // A trailing stretch would count as a third item, so a count of two rules it out.
        ASSERT_EQ(row->count(), 2);
        EXPECT_EQ(row->stretch(0), 1);
        EXPECT_EQ(row->stretch(1), 1);
    }
    auto kana = card(token("テレビ", "テレビ", "てれび"), "文");
    EXPECT_TRUE(kana->findChildren<KanjiChip*>().isEmpty());
}

// One fetch covers the time from the click to the end of playback, and clicks in between are
// ignored. Either a failure or the player's finished() makes the speaker ready again.
TEST_F(WordCardTest, SpeakerStartsOneFetchAtATimeAndReusesThePlayer) {
    auto c = card(token("食べた", "食べる", "たべた", verb_pos("下一段-バ行")), "パンを食べた");
    QPushButton* speak = speak_button(c.get());
    ASSERT_TRUE(speak->isEnabled());
    speak->click();
    speak->click();
    ASSERT_EQ(fakes_.speech.size(), 1);
    // What is spoken is the dictionary form 食べる, passed along with the token's own reading たべた, as
    // this token has no base reading set.
    EXPECT_EQ(fakes_.spoken_words, QStringList({"食べる|たべた"}));

    Warning warning;
    // Has to come before failed(), which does not return until the box has been answered.
    answer_next_message_box(&warning);
    fakes_.speech[0].failed("Nothing to speak.");
    EXPECT_EQ(warning.title, "Text-to-speech");
    EXPECT_EQ(warning.text, "Nothing to speak.");

    speak->click();
    ASSERT_EQ(fakes_.speech.size(), 2);
    fakes_.speech[1].audio_ready("mp3-1");
    speak->click();  // still playing
    EXPECT_EQ(fakes_.speech.size(), 2);
    ASSERT_EQ(fakes_.players.size(), 1);
    fakes_.players[0].finished();

    speak->click();
    ASSERT_EQ(fakes_.speech.size(), 3);
    fakes_.speech[2].audio_ready("mp3-2");
    // The second clip goes through the player made for the first, so the factory has been called
    // once for two playbacks.
    EXPECT_EQ(fakes_.players.size(), 1);
    EXPECT_EQ(fakes_.played, QList<QByteArray>({"mp3-1", "mp3-2"}));
    c->release_workers();
    // Three fetches were started, counting the one that failed, and release hands over the thread
    // of each.
    EXPECT_EQ(fakes_.stopped.size(), 3);
}

TEST_F(WordCardTest, ResultsAfterReleaseAreDropped) {
    auto c = card(taberu(), "パンを食べる");
    speak_button(c.get())->click();
    button(c.get(), " Add to Anki")->click();
    ASSERT_EQ(fakes_.speech.size(), 1);
    ASSERT_EQ(fakes_.anki.size(), 1);
    c->release_workers();  // a drill reload replaces the card

    QStringList boxes;  // any box that opens anyway is answered, not left waiting
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);
    // The card is still alive at this point, so it is the release that silences these callbacks
    // and not the card's destruction. Both outcomes are delivered for both kinds of worker: no box
    // may open, nothing may play and the Anki button may not change to " Added".
    fakes_.speech[0].failed("late speech failure");
    fakes_.speech[0].audio_ready("late audio");
    fakes_.anki[0].failed("late Anki failure");
    fakes_.anki[0].done();
    EXPECT_TRUE(fakes_.played.isEmpty());
    EXPECT_EQ(boxes, QStringList());
    EXPECT_EQ(button(c.get(), " Added"), nullptr);
}

TEST_F(WordCardTest, CardDeletedUnderItsOpenBoxIsFreedOnce) {
    // The card goes while its box waits for an answer, as a deletion that
    // was due outside any running loop does.
    WordCard* c = card(taberu(), "パンを食べる").release();
    // Guarded pointers turn null when their object is destroyed, so the test can check the
    // deletion without touching freed memory.
    QPointer<WordCard> watch(c);
    speak_button(c)->click();
    QPointer<QMessageBox> seen;
    auto* timer = new QTimer;
    // The timer is stopped and the box noted before the card is deleted, so that no further tick
    // can delete it again.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box;
            timer->stop();
            timer->deleteLater();
            delete c;
        }
    });
    timer->start(5);
    // The tick that deletes the card runs inside this call, in the box's event loop. The callback
    // then has to come back without using the card. The box must be gone too, which the last check
    // covers.
    fakes_.speech[0].failed("Nothing to speak.");
    EXPECT_FALSE(watch);
    EXPECT_FALSE(seen);
}

// Takes a picture of the Text-to-speech error box in each theme, as the
// running program shows it, and checks that its text stands out.
TEST_F(WordCardTest, ErrorBoxesFollowTheTheme) {
    // Pictures are saved just when this variable is set; without it the test still measures the
    // colours.
    const QString shots = qEnvironmentVariable("SORVANE2_SCREENSHOT_DIR");
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        ui::theme::set_mode(QString::fromLatin1(mode));
        // The style sheet goes on the application, because the message box is a window of its own
        // and takes its look from there.
        qApp->setStyleSheet(ui::theme::STYLESHEET());
        auto c = card(taberu(), "パンを食べる");
        c->show();
        speak_button(c.get())->click();
        QImage picture;
        QColor background, text;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The first ticks may come before the box is on screen. They return without stopping
            // the timer, so the next one tries again.
            if (!box || !box->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            picture = box->grab().toImage();
            // This is the object name that Qt gives to the text label inside a QMessageBox.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // The label's rectangle is moved into the box's coordinates, because the picture is of
            // the whole box and its pixels are counted from the box's corner.
            const QRect area(label->mapTo(box, QPoint(0, 0)), label->size());
            // The background is the commonest colour; the text the one
            // farthest from it in lightness.
            QHash<QRgb, int> counts;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
            QRgb common = counts.begin().key();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.value() > counts.value(common)) common = it.key();
            background = QColor(common);
            // Starting from the background makes the distance to beat zero, so a first colour with
            // a different lightness replaces it. If the text could not be told from its
            // background, the two would stay equal and the contrast check would fail with a ratio
            // of 1.
            text = background;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (std::abs(QColor(it.key()).lightness() - background.lightness()) >
                    std::abs(text.lightness() - background.lightness()))
                    text = QColor(it.key());
            // The click comes after the measuring, since it closes the box and lets the failed()
            // call return.
            box->button(QMessageBox::Ok)->click();
        });
        timer->start(5);
        // The list of callbacks grows by one per theme, so last() is the one that belongs to this
        // round's card.
        fakes_.speech.last().failed("Speech synthesis isn't available on this system.");
        ASSERT_FALSE(picture.isNull());
        if (!shots.isEmpty()) picture.save(QDir(shots).filePath(QStringLiteral("tts-error-%1.png").arg(mode)));
        // This is the relative luminance of the WCAG guidelines, and 4.5 is their minimum contrast
        // for normal text. White on black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours
        // give 1.
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double lighter = std::max(luminance(background), luminance(text));
        const double darker = std::min(luminance(background), luminance(text));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5) << background.name().toStdString() << " "
                                                           << text.name().toStdString();
        EXPECT_EQ(background.name(), ui::theme::BG());
    }
    // Theme and style sheet are shared by the whole process, so they are set back for the tests
    // that follow.
    ui::theme::set_mode(QStringLiteral("dark"));
    qApp->setStyleSheet(QString());
}

// A sentence with more than the word is stored exactly as given, spaces included. If nothing but
// the word is left after trimming, the example replaces it, and if there is no example either, the
// sentence is kept as it came.
TEST_F(WordCardTest, SavedSentence) {
    examples_["食べる"] = {"毎日食べる。", "I eat every day."};
    struct Case {
        QString sentence;
        bool with_example;
        QString stored;
    };
    const Case cases[] = {
        {" パンを食べる。 ", true, " パンを食べる。 "},
        {"\u3000食べる ", true, "毎日食べる。"},
        {"食べる", false, "食べる"},
    };
    for (const Case& c : cases) {
        // Each round expects exactly one saved row, so the rows of the previous round have to go
        // first.
        stores::words::clear();
        // This empties the examples for good, so a case without an example has to come after those
        // that need one.
        if (!c.with_example) examples_.clear();
        QPixmap shot(4, 4);
        shot.fill(Qt::red);
        auto w = card(taberu(), c.sentence, {}, true, shot);
        QPushButton* save = button(w.get(), " Save");
        save->click();
        EXPECT_EQ(save->text(), " Saved");
        EXPECT_FALSE(save->isEnabled());
        const auto saved = stores::words::recent();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].sentence, c.stored);
        EXPECT_TRUE(QFile::exists(saved[0].screenshot_path));
    }
}

// Saving happens while the card is built, so its button already reads " Saved" and is disabled.
// The unknown word has no gloss, and the total stays at 1.
TEST_F(WordCardTest, AutoSaveOnlyWithGlosses) {
    cfg_.auto_save_to_words = true;
    auto c = card(taberu(), "パンを食べる");
    EXPECT_EQ(button(c.get(), " Saved")->isEnabled(), false);
    EXPECT_EQ(stores::words::count_total(), 1);
    auto unknown = card(token("ぬぬ", "ぬぬ", "ぬぬ"), "ぬぬ");
    EXPECT_EQ(stores::words::count_total(), 1);
}

TEST_F(WordCardTest, FailedSaveIsLoggedAndShown) {
    // A folder where the database file should be makes every save fail.
    QDir().mkpath(stores::words::words_db_path());
    auto c = card(taberu(), "パンを食べる");
    Warning warning;
    // Armed before the click, because the warning opens inside click() and blocks it until
    // answered.
    answer_next_message_box(&warning);
    QPushButton* save = button(c.get(), " Save");
    save->click();
    EXPECT_EQ(warning.title, "Save to Words");
    EXPECT_FALSE(warning.text.isEmpty());
    // The button must not claim success: it keeps its text and stays enabled, so the user can try
    // again.
    EXPECT_EQ(save->text(), " Save");
    EXPECT_TRUE(save->isEnabled());
    QFile log(core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("saving a word"));

    cfg_.auto_save_to_words = true;
    auto automatic = card(taberu(), "パンを食べる");  // logged only, no box
    // The timer above stopped after its one box, so a box opened during this construction would
    // find nobody to answer it. The button still offers a manual save.
    EXPECT_EQ(button(automatic.get(), " Save")->isEnabled(), true);
}

// The card itself shows が as "(grammar)" without a lookup, but the note carries the dictionary's
// "but; however". The part of speech stays empty, and the furigana field is plain が because there
// is no kanji to annotate.
TEST_F(WordCardTest, AddToAnkiNoteAndButtonStates) {
    auto c = card(token("が", "が", "が", kParticlePos), "私が食べる");
    c->set_sentence_translation("I eat.");
    QPushButton* add = button(c.get(), " Add to Anki");
    add->click();
    EXPECT_EQ(add->text(), " Adding...");
    EXPECT_FALSE(add->isEnabled());
    ASSERT_EQ(fakes_.notes.size(), 1);
    const AnkiNote& n = fakes_.notes[0];
    EXPECT_EQ(
        QStringList({n.word, n.reading, n.meaning, n.sentence, n.sentence_translation, n.pos, n.sentence_reading,
                     n.word_furigana, n.sentence_kana}),
        QStringList({"が", "が", "but; however", "私が食べる", "I eat.", "", "R:私が食べる", "が", "K:私が食べる"}));

    Warning warning;
    answer_next_message_box(&warning);
    fakes_.anki[0].failed("Couldn't reach AnkiConnect.");
    EXPECT_EQ(warning.title, "Anki");
    EXPECT_EQ(warning.text, "Couldn't reach AnkiConnect.");
    EXPECT_EQ(add->text(), " Add to Anki");
    EXPECT_TRUE(add->isEnabled());
    // Saving and adding to Anki are separate, so a failure of one leaves the other's button
    // usable.
    EXPECT_TRUE(button(c.get(), " Save")->isEnabled());

    // A retry starts a new worker, which is why the success is delivered through the second set of
    // callbacks.
    add->click();
    fakes_.anki[1].done();
    EXPECT_EQ(add->text(), " Added");
    EXPECT_FALSE(add->isEnabled());

    // A bare word with no example: the word itself, the translation so far,
    // and no reading strings for an empty sentence.
    auto bare = card(taberu(), "");
    button(bare.get(), " Add to Anki")->click();
    EXPECT_EQ(fakes_.notes.last().sentence, "");
    EXPECT_EQ(fakes_.notes.last().sentence_reading, "");
    EXPECT_EQ(fakes_.notes.last().sentence_kana, "");
    // A word with kanji is written with its reading in square brackets, unlike the kana-only が
    // above.
    EXPECT_EQ(fakes_.notes.last().word_furigana, "食べる[たべる]");
}

TEST_F(WordCardTest, FailedReadingLeavesAnkiButtonAlone) {
    // Replaced before the card is built. The sentence readings are made for the note, so a failure
    // here means that no worker may start and the button may not be left at " Adding...".
    services_.sentence_kana = [](const QString&) -> QString { throw Error("analyser missing"); };
    auto c = card(taberu(), "パンを食べる");
    QPushButton* add = button(c.get(), " Add to Anki");
    // Emitted here rather than clicked: Qt's widget code is built without
    // unwinding, so a throw through it would leak the button's own guard.
    EXPECT_THROW(emit add->clicked(), Error);
    EXPECT_EQ(add->text(), " Add to Anki");
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(fakes_.notes.isEmpty());
}

// Three cards cover the cases: one expanded before the switch, one expanded after it, and a
// grammar card that has neither conjugations nor an example, for which refreshing still has to
// work.
TEST_F(WordCardTest, RefreshThemeRecoloursMutedParts) {
    ui::theme::set_mode("dark");
    examples_["食べる"] = {"毎日食べる。", "I eat every day."};
    auto c = card(taberu(), "パンを食べる");
    auto expanded_later = card(taberu(), "パンを食べる");
    auto plain = card(token("が", "が", "が", kParticlePos), "私が食べる");
    button(c.get(), "Show all forms ▾")->click();
    ui::theme::set_mode("light");
    c->refresh_theme();
    expanded_later->refresh_theme();
    plain->refresh_theme();
    // The full table of a card first expanded after the switch is made in
    // the new colours.
    button(expanded_later.get(), "Show all forms ▾")->click();
    // Read after the switch, so this is the light theme's colour. A label that kept the dark one
    // fails the prefix check below.
    const QString muted = ui::theme::TEXT_MUTED();
    for (WordCard* w : {c.get(), expanded_later.get()}) {
        int recoloured = 0;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            // Labels without a style sheet of their own are not the muted ones and are left out of
            // the count.
            if (label->styleSheet().isEmpty()) continue;
            EXPECT_TRUE(label->styleSheet().startsWith("color: " + muted + ";")) << label->text().toStdString();
            ++recoloured;
        }
        EXPECT_EQ(recoloured, 1 + 13 + 1);  // notes, conjugation labels, English example
    }
    ui::theme::set_mode("dark");
}

namespace {

// A worker that runs until released and then reports done().
class HeldWorker : public QThread {
    Q_OBJECT
public:
    // Starts with no permits, so run() blocks until the test releases one. That keeps the thread
    // running for exactly as long as the test needs.
    QSemaphore release;

signals:
    void done();
    void failed(const QString& message);

protected:
    void run() override {
        release.acquire();
        emit done();
    }
};

}  // namespace

// The fixture's fakes are replaced by the installed worker, so the result has to cross from its
// thread to the card's.
TEST_F(WordCardTest, InstalledAnkiWorkerReportsBackToTheCard) {
    // No field is mapped in the default settings and Anki is not running:
    // the card says the first, which is the one to fix first, and the failure
    // comes back from the worker thread.
    sorvane::services::detail::set_anki_connect_url(
        QUrl(QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())));
    services_.create_anki_worker = CardServices::installed().create_anki_worker;
    // Both halves are swapped together: the fake stop_worker merely records the pointer and would
    // leave a real thread unattended.
    services_.stop_worker = CardServices::installed().stop_worker;
    auto c = card(taberu(), "パンを食べる");
    QPushButton* add = button(c.get(), " Add to Anki");
    Warning warning;
    answer_next_message_box(&warning);
    add->click();
    // Waiting has to process events, because the worker's result arrives as one, and so do the
    // timer ticks that answer the box. The title is filled in when the box is answered, which ends
    // the wait; ten seconds is the limit.
    EXPECT_TRUE(QTest::qWaitFor([&warning] { return !warning.title.isEmpty(); }, 10000));
    EXPECT_EQ(warning.title, "Anki");
    EXPECT_EQ(warning.text, "Couldn't reach AnkiConnect. Is Anki running with the AnkiConnect add-on installed?");
    EXPECT_EQ(add->text(), " Add to Anki");
    EXPECT_TRUE(add->isEnabled());
    c->release_workers();
    // The address is held outside the fixture, so it is cleared here and does not carry over to
    // other tests.
    sorvane::services::detail::set_anki_connect_url(QUrl());
}

// Destroying a QThread that is still running ends the program, so a card that goes away has to
// hand its busy worker over instead. The parked count of 1 shows the handover, and once the
// semaphore is released the thread can finish and the wait succeeds.
TEST_F(WordCardTest, DeletingACardParksWorkersStillRunning) {
    auto* held = new HeldWorker;
    services_.create_pronunciation_worker = [held](const QString&, const QString&, core::Config&, QObject*,
                                                   SpeechCallbacks) { return static_cast<QThread*>(held); };
    auto c = card(taberu(), "パンを食べる");
    speak_button(c.get())->click();
    c.reset();
    EXPECT_EQ(core::parked_thread_count(), 1);
    held->release.release();
    EXPECT_TRUE(core::wait_for_parked_threads(5000));
}

#include "breakdown_widget_test.moc"

// Whatever changed since a width was asked about, the height is the one a
// plain label with the same text and settings gives.
TEST(WrappedLabelTest, HeightFollowsTextFontAndMargins) {
    // Long enough to wrap at the narrow widths asked for below, so that the height really depends
    // on the width, the font and the margins.
    const QString long_text = QStringLiteral("to give; to let (one) have; to give (a person) something; to award");
    struct Case {
        const char* what;
        std::function<void(QLabel&)> change;
    };
    const Case cases[] = {
        {"nothing", [](QLabel&) {}},
        {"text", [&](QLabel& l) { l.setText(long_text + long_text); }},
        {"font by style sheet", [](QLabel& l) { l.setStyleSheet(QStringLiteral("font-size: 22px;")); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(30, 0, 30, 0); }},
        {"indent", [](QLabel& l) { l.setIndent(40); }},
        {"minimum width", [](QLabel& l) { l.setMinimumWidth(250); }},
    };
    for (const Case& c : cases) {
        QWidget parent;
        auto* cached = new lookup::detail::WrappedLabel(long_text, &parent);
        auto* plain = new QLabel(&parent);
        plain->setTextFormat(Qt::PlainText);
        plain->setText(long_text);
        plain->setWordWrap(true);
        // Fills the cache before anything changes. Asking for 120 again after 200 also covers
        // going back to an earlier width.
        for (int width : {120, 200, 120}) (void)cached->heightForWidth(width);
        c.change(*cached);
        c.change(*plain);
        // Neither label is shown, so the font from a style sheet might not be applied yet.
        // Polishing both makes them measure with their final settings.
        cached->ensurePolished();
        plain->ensurePolished();
        // Widths 120 and 200 were asked about before the change, so a height kept from then would
        // differ from the plain label's. 121 and 400 are new and have to be worked out afresh.
        for (int width : {120, 200, 121, 400})
            EXPECT_EQ(cached->heightForWidth(width), plain->heightForWidth(width)) << c.what << " at " << width;
    }
}

