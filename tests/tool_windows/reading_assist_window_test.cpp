// The Reading Assist window offscreen, on a fake analysis.
#include "tool_windows/reading_assist_window.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QLocale>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/config.h"
#include "core/thread_parking.h"
#include "language/fake_analyzer.h"
#include "language/romaji.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"

using namespace sorvane;
using language::testing::FakeAnalyzer;
using language::testing::morpheme;
using tool_windows::ReadingAssistWindow;
using tool_windows::TokenChip;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// 「猫は カメラを食べた。」
const FakeAnalyzer kPassage({morpheme("「", "", "補助記号"), morpheme("猫", "ネコ", "名詞"),
                             morpheme("は", "ハ", "助詞"), language::testing::space(),
                             morpheme("カメラ", "カメラ", "名詞"), morpheme("を", "ヲ", "助詞"),
                             morpheme("食べ", "タベ", "動詞"), morpheme("た", "タ", "助動詞"),
                             morpheme("。", "", "補助記号"), morpheme("」", "", "補助記号")});

// The converter capitalises and may give several segments.
const QMap<QString, QString> kRomaji = {{u("猫"), "Neko"},   {u("は"), "Ha"},      {u("カメラ"), "Kamera"},
                                        {u("を"), "Wo"},     {u("食べ"), "Ta Be"}, {u("た"), "Ta"}};

// What one chip shows, copied into plain values so that a whole row can be compared with an
// expected list in one check. The defaulted == compares all three strings, so a wrong tooltip
// fails a test just as a wrong text does.
struct Chip {
    QString romaji, text, tooltip;
    bool operator==(const Chip&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails, so it
// has to stay in the same namespace as Chip.
void PrintTo(const Chip& c, std::ostream* os) {
    *os << c.romaji.toStdString() << "/" << c.text.toStdString() << "/" << c.tooltip.toStdString();
}

// Each test builds a window with make(), sets text in its input and then either waits for the
// typing pause or ends it with rebuild_now(). Chips are read back through chips(), and what the
// panel received is read from loads. The window works on the cfg and loads held here, so it must
// not outlive the fixture.
class ReadingAssistTest : public ::testing::Test {
protected:
    void SetUp() override { ui::theme::set_mode(QStringLiteral("dark")); }

    // The panel's tokenizer is replaced by one that logs its text in loads and finds no words, so
    // a panel load shows up as one entry. Without an argument, the chips come from kPassage and
    // kRomaji, and a surface that kRomaji lacks would show up as "?".
    std::unique_ptr<ReadingAssistWindow> make(std::optional<tool_windows::ReadingServices> given = {}) {
        lookup::PanelServices panel = lookup::PanelServices::installed();
        panel.tokenize = [this](const QString& text) {
            loads.append(text);
            return QList<language::Token>{};
        };
        tool_windows::ReadingServices reading = given.value_or(tool_windows::ReadingServices{
            [](const QString& text) { return language::tokenize(text, kPassage); },
            [](const QList<language::Token>& tokens, qsizetype i) { return kRomaji.value(tokens[i].surface, "?"); }});
        return std::make_unique<ReadingAssistWindow>(cfg, nullptr, panel, reading);
    }

    // Reads the chips in layout order. Items that are not a TokenChip are passed over, so a test
    // that must know of every item checks the layout's count() instead.
    static std::vector<Chip> chips(const ReadingAssistWindow& w) {
        std::vector<Chip> out;
        for (int i = 0; i < w.flow_layout()->count(); ++i) {
            auto* chip = qobject_cast<TokenChip*>(w.flow_layout()->itemAt(i)->widget());
            if (!chip) continue;
            out.push_back({chip->findChild<QLabel*>("ReadingAssistRomaji")->text(),
                           chip->findChild<QLabel*>("ReadingAssistText")->text(), chip->toolTip()});
        }
        return out;
    }

    // Deletions asked for with deleteLater() are sent explicitly, because processEvents() alone
    // does not carry them out when no event loop is running. Without that step, widgets already
    // let go could still turn up in findChildren().
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The end of the typing pause, then the turns that make the chips.
    static void rebuild_now(ReadingAssistWindow& w) {
        // Stopped first, or the pause would run out later and start a second rebuild. The signal
        // is invoked by name because QTimer::timeout is private to QTimer, and the direct
        // connection runs its slots before the call returns.
        w.live_timer()->stop();
        QMetaObject::invokeMethod(w.live_timer(), "timeout", Qt::DirectConnection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.building_chips() && w.retired_chip_count() == 0; }, 10000));
        settle();
    }

    // Tests fill this before make() to set what the window finds stored, and read it afterwards to
    // see what the window wrote back.
    core::Config cfg;
    // The texts given to the panel, oldest first. A test that counts loads from a certain point
    // clears it there.
    QStringList loads;
};

TEST_F(ReadingAssistTest, ChipsFollowThePassageAfterThePause) {
    auto w = make();
    EXPECT_EQ(w->live_timer()->interval(), 450);
    EXPECT_TRUE(w->live_timer()->isSingleShot());
    // The added blanks and newline must be gone by the time the passage reaches the panel, since
    // loads is compared with the bare passage text below.
    w->input()->setPlainText("  " + kPassage.text() + "\n");
    EXPECT_TRUE(chips(*w).empty());
    EXPECT_TRUE(loads.isEmpty());
    // Waiting for the panel's load is enough for the chips as well, because the panel gets the
    // passage only once the chips are finished.
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), 2000);

    // No chip for punctuation; readings only where they add something.
    const std::vector<Chip> expected = {{"neko", u("猫"), u("ねこ")},       {"ha", u("は"), ""},
                                        {"kamera", u("カメラ"), u("かめら")}, {"wo", u("を"), ""},
                                        {"ta be", u("食べ"), u("たべ")},     {"ta", u("た"), ""}};
    // Ten morphemes give six chips: the space and the three punctuation marks drop out. "Neko" is
    // shown as "neko", and the reading ネコ becomes the tooltip ねこ. The reading ハ would only repeat
    // は, so that tooltip stays empty, while カメラ differs from かめら and keeps one.
    EXPECT_EQ(chips(*w), expected);
    EXPECT_EQ(loads, QStringList{kPassage.text()});

    // A trailing blank rebuilds the same chips, the old ones going later.
    QList<QPointer<QWidget>> old;
    // A QPointer turns null when its widget is destroyed, so these show later whether the replaced
    // chips were really deleted and not just taken out of the layout.
    for (int i = 0; i < w->flow_layout()->count(); ++i) old << w->flow_layout()->itemAt(i)->widget();
    // The trimmed passage is the same as before, yet the change still leads to a second load.
    w->input()->appendPlainText(" ");
    QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 2, 2000);
    EXPECT_EQ(loads.last(), kPassage.text());
    QTRY_COMPARE_WITH_TIMEOUT(w->retired_chip_count(), 0, 2000);
    for (const auto& chip : old) EXPECT_TRUE(chip.isNull());
    EXPECT_EQ(chips(*w), expected);
}

// Uses the real piece_romaji() in place of the kRomaji table, which looks at each surface by
// itself.
TEST_F(ReadingAssistTest, EachChipIsRomanisedWithinItsWord) {
    // 食べ alone reads "tabe" like a word of its own; within 食べた it goes on.
    auto w = make(tool_windows::ReadingServices{
        [](const QString& text) { return language::tokenize(text, kPassage); },
        [](const QList<language::Token>& tokens, qsizetype i) { return language::piece_romaji(tokens, i, kPassage); }});
    w->input()->setPlainText(kPassage.text());
    rebuild_now(*w);
    // Context changes three results compared with the table: the particles は and を become "wa" and
    // "o" instead of "Ha" and "Wo", and 食べ becomes "tabe-", its hyphen marking that the word goes
    // on in た.
    const std::vector<Chip> expected = {{"neko", u("猫"), u("ねこ")},       {"wa", u("は"), ""},
                                        {"kamera", u("カメラ"), u("かめら")}, {"o", u("を"), ""},
                                        {"tabe-", u("食べ"), u("たべ")},     {"ta", u("た"), ""}};
    EXPECT_EQ(chips(*w), expected);
}

// One chip per character, so a passage's length sets its rows.
tool_windows::ReadingServices per_character() {
    // Goes through code points and not UTF-16 units, so a character made of a surrogate pair gives
    // one token and not two broken halves. Blank characters give none. The fixed romaji "ka" keeps
    // the chips alike, so the number of characters is what decides the layout.
    return {[](const QString& text) {
                QList<language::Token> out;
                for (const char32_t c : text.toUcs4()) {
                    const QString one = QString::fromUcs4(&c, 1);
                    if (!one.trimmed().isEmpty()) out.append({one, one, one, u("名詞"), {u("名詞")}});
                }
                return out;
            },
            [](const QList<language::Token>&, qsizetype) { return QStringLiteral("ka"); }};
}

TEST_F(ReadingAssistTest, ChipAreaGrowsWithItsRowsThenScrolls) {
    auto w = make(per_character());
    w->show();
    // Starts at 0 so that the first passage also has to give the area some height.
    int previous = 0;
    for (int chars : {3, 40, 600}) {
        SCOPED_TRACE(chars);
        w->input()->setPlainText(QString(chars, u'あ'));
        rebuild_now(*w);
        EXPECT_TRUE(w->flow_layout()->itemAt(0)->widget()->isVisible());
        QScrollArea* area = w->chip_area();
        // The height the rows need at the present viewport width. It decides which of the two
        // rules below applies, so the test does not depend on how many chips the font fits in a
        // row.
        const int rows = w->flow_layout()->heightForWidth(area->viewport()->width());
        if (rows <= tool_windows::CHIP_AREA_MAX_HEIGHT) {
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
            EXPECT_GE(area->viewport()->height(), rows);
        } else {
            EXPECT_EQ(area->height(), tool_windows::CHIP_AREA_MAX_HEIGHT);
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
        }
        // Each passage must make the area strictly taller than the one before. Only the 600
        // characters may therefore reach the cap: if 40 already did, the last step could not grow
        // and this would fail.
        EXPECT_GT(area->height(), previous);
        previous = area->height();
    }
}

TEST_F(ReadingAssistTest, AWordWiderThanTheChipAreaIsCutShortAndEveryRowShows) {
    // Has no blank, so the tokenizer below makes it a single chip, too wide for a window of about
    // 420 pixels.
    const QString url = "https://example.com/a/rather/long/path/that/never/breaks/anywhere/index.html";
    // Words separated by blanks, each a chip with itself as its romaji.
    const tool_windows::ReadingServices words{[](const QString& text) {
                                                  QList<language::Token> out;
                                                  for (const QString& w : text.split(u' ', Qt::SkipEmptyParts))
                                                      out.append({w, w, w, u("名詞"), {u("名詞")}});
                                                  return out;
                                              },
                                              [](const QList<language::Token>& tokens, qsizetype i) {
                                                  return tokens[i].surface;
                                              }};
    // The second round widens the window and narrows it again, so a label that was given more room
    // has to be cut anew.
    for (const bool resized : {false, true}) {
        SCOPED_TRACE(resized ? "after a resize" : "as opened");
        auto w = make(words);
        w->resize(420, 600);
        w->show();
        w->input()->setPlainText(u("猫 は ") + url + u(" 犬"));
        rebuild_now(*w);
        if (resized) {
            w->resize(700, 600);
            settle();
            w->resize(430, 600);
            settle();
        }
        QScrollArea* area = w->chip_area();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        const int width = area->viewport()->width();
        const int rows = w->flow_layout()->heightForWidth(width);
        // A precondition for the next check: with more rows than the cap allows, the area would
        // scroll and the viewport could not hold them all.
        ASSERT_LE(rows, tool_windows::CHIP_AREA_MAX_HEIGHT);
        EXPECT_GE(area->viewport()->height(), rows);  // the last row whole
        EXPECT_LE(w->flow_container()->width(), width);
        int cut = 0;
        for (int i = 0; i < w->flow_layout()->count(); ++i) {
            QWidget* chip = w->flow_layout()->itemAt(i)->widget();
            // QRect::right() is left + width - 1, so the last column inside a viewport of 420
            // pixels would be 419.
            EXPECT_LE(chip->geometry().right(), width - 1) << i;
            auto* text = chip->findChild<tool_windows::detail::ChipLabel*>("ReadingAssistText");
            ASSERT_NE(text, nullptr);
            // A label counts as uncut only if it shows its full text and has no tooltip. If just
            // one of the two holds, the label goes on to the checks below.
            if (text->text() == text->full_text() && text->toolTip().isEmpty()) continue;
            // Cut with an ellipsis; the whole word is its tooltip.
            ++cut;
            EXPECT_TRUE(text->text().endsWith(QChar(0x2026))) << text->text().toStdString();
            EXPECT_EQ(text->toolTip(), url);
            EXPECT_LE(text->geometry().right(), chip->width() - 1);
        }
        // Just the URL is cut. The short words beside it keep their full text.
        EXPECT_EQ(cut, 1);
    }
}

TEST_F(ReadingAssistTest, ALongPassageIsCutWithANote) {
    auto w = make(per_character());
    // The limit counts code points: MAX_PASSAGE_LEN of these take twice as many UTF-16 units and
    // must still pass uncut. Counting with QString::size() would cut the first case in half.
    const QString wide = u("𠮷");  // one code point, two UTF-16 units
    for (const auto& [text, capped] : {std::pair{wide.repeated(tool_windows::MAX_PASSAGE_LEN), false},
                                       std::pair{wide.repeated(tool_windows::MAX_PASSAGE_LEN + 500), true}}) {
        w->input()->setPlainText(text);
        rebuild_now(*w);
        // The window is never shown here, so isVisible() would be false in both cases.
        // isVisibleTo() tells whether the note would appear if its window did.
        EXPECT_EQ(w->cap_note()->isVisibleTo(w.get()), capped);
        EXPECT_EQ(w->flow_layout()->count(), tool_windows::MAX_PASSAGE_LEN);
        // The panel gets the same cut passage as the chips, not the full input.
        EXPECT_EQ(loads.last(), wide.repeated(tool_windows::MAX_PASSAGE_LEN));
    }
    // The note names the full length of the passage, written with the locale's digit grouping, so
    // the expected number is formatted the same way.
    EXPECT_TRUE(w->cap_note()->text().contains(QLocale().toString(tool_windows::MAX_PASSAGE_LEN + 500)))
        << w->cap_note()->text().toStdString();
}

// Each chip costs at least half a millisecond, so a passage takes slices.
tool_windows::ReadingServices slow_per_character() {
    // Only the romaji step is slowed, which puts the delay where the chips are made and not in the
    // analysis. sleep_for() may sleep longer than asked but not less, so a slice can hold fewer
    // chips than reckoned, never more.
    tool_windows::ReadingServices reading = per_character();
    reading.to_romaji = [](const QList<language::Token>&, qsizetype) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        return QStringLiteral("ka");
    };
    return reading;
}

TEST_F(ReadingAssistTest, ChipsAreMadeInSlicesAndTheNewestPassageWins) {
    auto w = make(slow_per_character());
    w->show();
    const QString first(300, u'あ');
    w->input()->setPlainText(first);
    // Fired by hand without rebuild_now(), which would wait for the chips and hide the state in
    // between.
    QMetaObject::invokeMethod(w->live_timer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(w->flow_layout()->count(), 0);  // none in the pause's own turn
    EXPECT_TRUE(w->building_chips());

    // A zero timer stands for the rest of the program: it has turns while
    // the chips are made, and sees them arrive a slice at a time.
    std::vector<int> seen;
    QTimer other;
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&] { seen.push_back(int(w->flow_layout()->count())); });
    // Stays -1 if the signal never comes, which the check for 300 would then report.
    int chips_at_finish = -1;
    QObject::connect(w.get(), &ReadingAssistWindow::chips_finished,
                     [&] { chips_at_finish = int(w->flow_layout()->count()); });
    other.start();
    QTRY_VERIFY_WITH_TIMEOUT(!w->building_chips(), 10000);
    other.stop();
    // A set, because the zero timer may fire several times between two slices and see the same
    // count again.
    std::set<int> partial;
    int largest_step = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] > 0 && seen[i] < 300) partial.insert(seen[i]);
        if (i > 0) largest_step = std::max(largest_step, seen[i] - seen[i - 1]);
    }
    // At 31 chips a slice at most, 300 chips take at least ten slices. Asking for four different
    // partial counts leaves room for turns in which the timer sees nothing new.
    EXPECT_GE(partial.size(), 4u);
    // At least 0.5 ms a chip: a 15 ms slice makes at most 31.
    EXPECT_LE(largest_step, 2 * 31);
    // The panel gets the passage once every chip is in its row.
    EXPECT_EQ(chips_at_finish, 300);
    QTRY_COMPARE_WITH_TIMEOUT(loads, QStringList{first}, 2000);

    // A newer passage while one is still being made: the older one is
    // dropped half made and never reaches the panel.
    loads.clear();
    w->input()->setPlainText(QString(300, u'い'));
    QMetaObject::invokeMethod(w->live_timer(), "timeout", Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(w->flow_layout()->count() > 0, 5000);
    // The newer passage has to arrive with the older one half made. If all 300 chips were already
    // there, the rest would test nothing.
    ASSERT_TRUE(w->building_chips());
    const QString last(5, u'う');
    w->input()->setPlainText(last);
    rebuild_now(*w);
    QTRY_COMPARE_WITH_TIMEOUT(loads, QStringList{last}, 2000);
    EXPECT_EQ(chips(*w), std::vector<Chip>(5, Chip{"ka", u("う"), ""}));
    // Looks among all children of the container, not just the layout, so chips left over from the
    // dropped passage would be counted too.
    EXPECT_EQ(w->flow_container()->findChildren<TokenChip*>().size(), 5);
}

TEST_F(ReadingAssistTest, TheAnalysisRunsOffTheGuiThreadAndAnOldOneIsLetGo) {
    // Passages starting with あ are held in their analysis until the gate opens.
    struct Gate {
        // Guards open, which the analysis threads read while this test sets it. The two atomics
        // below are used without the lock.
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> calls{0};
        std::atomic<bool> on_gui_thread{false};
    };
    // Shared, because the tokenizer's copies hold on to it in threads that are still running after
    // the window is gone.
    auto gate = std::make_shared<Gate>();
    tool_windows::ReadingServices reading = per_character();
    // plain takes a copy of the old tokenizer before the assignment replaces it, so the new one
    // can call it without calling itself.
    reading.tokenize = [gate, gui = QThread::currentThread(), plain = reading.tokenize](const QString& text) {
        if (QThread::currentThread() == gui) gate->on_gui_thread = true;
        // Counted before the wait, so the test can see that a held analysis has begun. The
        // passages bring it to 1 (あい, held), 2 (かき, let through) and 3 (あう, held).
        ++gate->calls;
        if (text.startsWith(u'あ')) {
            std::unique_lock lock(gate->mutex);
            // The predicate covers spurious wakeups, and also a thread that arrives after the gate
            // has been opened and would otherwise miss the notification.
            gate->opened.wait(lock, [&] { return gate->open; });
        }
        return plain(text);
    };
    auto w = make(reading);
    w->input()->setPlainText(u("あい"));
    QMetaObject::invokeMethod(w->live_timer(), "timeout", Qt::DirectConnection);
    QTRY_COMPARE_WITH_TIMEOUT(gate->calls.load(), 1, 2000);

    // The window answers meanwhile, and a newer passage goes ahead.
    w->input()->setPlainText(u("かき"));
    rebuild_now(*w);
    EXPECT_EQ(chips(*w), (std::vector<Chip>{{"ka", u("か"), ""}, {"ka", u("き"), ""}}));
    QTRY_COMPARE_WITH_TIMEOUT(loads, QStringList{u("かき")}, 2000);

    // Closed for good while an analysis is held: it ends unheard.
    w->input()->setPlainText(u("あう"));
    QMetaObject::invokeMethod(w->live_timer(), "timeout", Qt::DirectConnection);
    QTRY_COMPARE_WITH_TIMEOUT(gate->calls.load(), 3, 2000);
    // Destroyed while two analyses are still held. This must return without waiting for them,
    // since the gate opens only afterwards.
    w.reset();
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // The held threads have to end before the last two checks, or a late result could still arrive
    // after loads was compared.
    EXPECT_TRUE(core::wait_for_parked_threads(5000));
    EXPECT_FALSE(gate->on_gui_thread);
    // Neither あい, overtaken by a newer passage, nor あう, whose window was closed, has reached the
    // panel.
    EXPECT_EQ(loads, QStringList{u("かき")});
}

TEST_F(ReadingAssistTest, APasteIsCutToWhatTheBoxHolds) {
    auto w = make(per_character());
    const QString wide = u("𠮷");  // one code point, two UTF-16 units
    // Goes through the clipboard and paste(), because it is the paste that is cut to size.
    auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        w->input()->paste();
    };
    const int max = tool_windows::MAX_INPUT_LEN;
    w->input()->setPlainText(QString(100, u'あ'));
    // setPlainText() leaves the cursor at the start, and the paste would go in front of the
    // hundred characters.
    w->input()->moveCursor(QTextCursor::End);
    paste(wide.repeated(max + 5000));
    // The box has room for max - 100 more code points. Of the max + 5000 pasted, 5100 are
    // therefore left out: the 5000 extra and the 100 whose places were taken.
    EXPECT_EQ(w->input()->toPlainText(), QString(100, u'あ') + wide.repeated(max - 100));
    EXPECT_EQ(w->input()->left_out(), 5100);
    rebuild_now(*w);
    EXPECT_TRUE(w->cap_note()->text().contains(QLocale().toString(5100))) << w->cap_note()->text().toStdString();
    EXPECT_TRUE(w->cap_note()->text().contains(QLocale().toString(max))) << w->cap_note()->text().toStdString();

    // Any other change: the note no longer speaks of the paste.
    w->input()->insertPlainText(QStringLiteral("x"));
    EXPECT_EQ(w->input()->left_out(), 0);
    rebuild_now(*w);
    // Only the number of the earlier paste must be gone. The check does not ask for the note to be
    // empty.
    EXPECT_FALSE(w->cap_note()->text().contains(QLocale().toString(5100)));

    // A selection that the paste replaces makes room; what fits is pasted whole.
    w->input()->selectAll();
    // All the old text is selected and gives way, so the whole limit is free and nothing is left
    // out.
    paste(wide.repeated(max));
    EXPECT_EQ(w->input()->toPlainText(), wide.repeated(max));
    EXPECT_EQ(w->input()->left_out(), 0);
}

TEST_F(ReadingAssistTest, BlankPassageClearsChipsAndLoadsEmptyText) {
    auto w = make();
    w->input()->setPlainText(kPassage.text());
    QTRY_VERIFY_WITH_TIMEOUT(!chips(*w).empty(), 2000);
    // Holds an ideographic space (U+3000) too, which has to count as blank like the ASCII space
    // and the newline.
    w->input()->setPlainText(" \n\u3000 ");
    QTRY_COMPARE_WITH_TIMEOUT(w->flow_layout()->count(), 0, 2000);
    settle();
    EXPECT_TRUE(w->flow_container()->findChildren<TokenChip*>().isEmpty());
    // The panel is loaded with the empty text.
    EXPECT_EQ(loads, QStringList({kPassage.text(), ""}));
}

TEST_F(ReadingAssistTest, OpensAtLeastAtTheMinimumSize) {
    // With nothing stored the window opens at 520 by 760. A stored 300 by 300 is raised to the
    // minimum of 420 by 520, and 600 by 800 is kept as it is.
    struct Case {
        std::optional<QSize> stored;
        QSize opens;
    } cases[] = {{std::nullopt, {520, 760}}, {QSize(300, 300), {420, 520}}, {QSize(600, 800), {600, 800}}};
    for (const Case& c : cases) {
        // Cleared for each case, so that no size from an earlier one is left to be read.
        cfg.window_geometry = {};
        if (c.stored) cfg.window_geometry.insert("reading_assist", *c.stored);
        auto w = make();
        EXPECT_EQ(w->minimumSize(), QSize(420, 520));
        EXPECT_EQ(w->size(), c.opens);
    }
    auto w = make();
    w->resize(640, 700);
    w->show();
    w->close();
    // Closing writes the current size to the config under the same key that the cases above read
    // from.
    EXPECT_EQ(cfg.window_geometry.value("reading_assist"), QSize(640, 700));
}

}  // namespace
