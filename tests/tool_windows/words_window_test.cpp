// The Words window offscreen over the real words and word-seen stores in the
// test's data folder; the Clear all question is answered by the test.
#include "tool_windows/words_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "language/tokenizer.h"
#include "lookup/card_services.h"
#include "lookup/word_card.h"
#include "stores/history.h"
#include "stores/sqlite_db.h"
#include "stores/word_seen.h"
#include "stores/words.h"
#include "ui/history_table.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "support/qt_printers.h"

using namespace sorvane;
using tool_windows::WordsWindow;
namespace words = stores::words;

namespace {

// Decodes as UTF-8, so the Japanese literals below compare equal to the text the window gives
// back.
QString u(const char* s) { return QString::fromUtf8(s); }

// A screenshot of the given size, saved the way the store saves one.
void save_word(const QString& word, const QString& reading, QSize shot = {}, const QString& meaning = "m",
               const QString& pos = {}, const QString& sentence = {}) {
    // A default QSize is -1 by -1 and counts as empty, so leaving shot out saves the word with no
    // pixmap at all.
    std::optional<QPixmap> pixmap;
    if (!shot.isEmpty()) {
        // A new QImage holds uninitialised pixels, hence the fill before it becomes a pixmap.
        QImage image(shot, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        pixmap = QPixmap::fromImage(image);
    }
    words::add_entry(word, reading, meaning, pos, sentence, pixmap);
}

class WordsWindowTest : public ::testing::Test {
protected:
    // The theme test leaves the mode on light. Setting dark here gives each test the same start,
    // whatever order they run in.
    void SetUp() override { ui::theme::set_mode(QStringLiteral("dark")); }
    // The answerer outlives the test that set it, and some of the lambdas capture that test's
    // locals by reference. Dropping it here keeps a later question from calling into a dead stack
    // frame.
    void TearDown() override { ui::set_question_answerer({}); }

    core::Config cfg;
};

}  // namespace

TEST_F(WordsWindowTest, EmptyStoreShowsAnEmptyDetailAndStillAsksToClear) {
    WordsWindow w(cfg);
    EXPECT_EQ(w.windowTitle(), "sorvane2 Words");
    EXPECT_EQ(w.objectName(), "SorvaneDialog");
    EXPECT_EQ(w.size(), QSize(780, 480));
    EXPECT_EQ(w.list()->count(), 0);
    for (QLabel* l : {w.word_label(), w.reading_label(), w.meaning_label(), w.sentence_label(), w.timestamp_label(),
                      w.screenshot_label()})
        EXPECT_EQ(l->text(), "");
    // The window is not shown here, so isVisible() would be false for any label. isVisibleTo(&w)
    // tells whether the label would appear once the window does.
    EXPECT_FALSE(w.pos_label()->isVisibleTo(&w));
    EXPECT_FALSE(w.seen_label()->isVisibleTo(&w));
    // In a Qt dialog, Enter presses an auto-default button, which here would delete the selected
    // word.
    EXPECT_FALSE(w.delete_button()->autoDefault());
    w.delete_button()->click();  // nothing to delete

    // The counter proves the question came exactly once. Without it the checks inside the lambda
    // would pass unnoticed if nothing was asked.
    int asked = 0;
    ui::set_question_answerer([&](const QString& title, const QString& text) {
        ++asked;
        EXPECT_EQ(title, "Clear all words?");
        EXPECT_EQ(text, "This permanently deletes your entire Words list. This can't be undone.");
        return QMessageBox::Yes;
    });
    w.clear_button()->click();
    EXPECT_EQ(asked, 1);
}

TEST_F(WordsWindowTest, WithNoWordSelectedNothingOfAWordShowsAndDeleteIsOff) {
    WordsWindow w(cfg);
    // Reads the window anew at each call, so one check serves all four states below: empty store,
    // selected, deselected and last word deleted.
    auto expect_word_shown = [&w](bool shown) {
        EXPECT_EQ(w.found_in_label()->isVisibleTo(&w), shown);
        EXPECT_EQ(w.delete_button()->isEnabled(), shown);
        EXPECT_TRUE(w.clear_button()->isEnabled());  // it still asks, whatever the list holds
    };
    {
        SCOPED_TRACE("empty store");
        expect_word_shown(false);
    }
    save_word(u("猫"), u("ねこ"));
    // The window was built before the save, so it has to read the store again. The check after it
    // shows that reload() also selects a row.
    w.reload();
    {
        SCOPED_TRACE("one word, selected");
        expect_word_shown(true);
    }
    // Row -1 deselects while the list still holds the word, which tells "nothing selected" apart
    // from "nothing in the list".
    w.list()->setCurrentRow(-1);
    {
        SCOPED_TRACE("selection cleared");
        expect_word_shown(false);
    }
    // click() does nothing on a disabled button, so a row must be selected again before the
    // delete.
    w.list()->setCurrentRow(0);
    w.delete_button()->click();
    {
        SCOPED_TRACE("the only word deleted");
        EXPECT_EQ(w.list()->count(), 0);
        expect_word_shown(false);
    }
}

TEST_F(WordsWindowTest, DetailShowsTheSelectedWordWithItsPlaceholders) {
    // Saved oldest first but listed newest first: the third save, 犬, is row 0 and this one ends up
    // as row 2.
    save_word(u("ねこ"), u("ねこ"), {}, QString(), QString(), QString());  // kana only, nothing else
    save_word(u("猫"), u("ねこ"), {}, u("cat <b>x</b>"), u("noun"), u("猫が<i>いる</i>"));
    save_word(u("犬"), QString());
    WordsWindow w(cfg);
    ASSERT_EQ(w.list()->count(), 3);
    // The reading goes in brackets only when it adds something: 犬 has none and ねこ is its own
    // reading, so both stand alone.
    EXPECT_EQ(w.list()->item(0)->text(), u("犬"));
    EXPECT_EQ(w.list()->item(1)->text(), u("猫  (ねこ)"));
    EXPECT_EQ(w.list()->item(2)->text(), u("ねこ"));
    EXPECT_EQ(w.list()->currentRow(), 0);

    w.list()->setCurrentRow(1);
    EXPECT_EQ(w.word_label()->text(), u("猫"));
    EXPECT_EQ(w.reading_label()->text(), u("ねこ"));
    EXPECT_EQ(w.pos_label()->text(), "noun");
    EXPECT_TRUE(w.pos_label()->isVisibleTo(&w));
    // Copied text stays text.
    EXPECT_EQ(w.meaning_label()->text(), "cat <b>x</b>");
    // With Qt's default automatic format the label would take the tags for markup and show a bold
    // x instead of the saved characters.
    EXPECT_EQ(w.meaning_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.sentence_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.sentence_label()->text(), u("猫が<i>いる</i>"));
    // Local time, as History shows it, not the stored UTC stamp.
    EXPECT_TRUE(w.entries()[1].timestamp.endsWith("+00:00"));
    EXPECT_EQ(w.timestamp_label()->text(), stores::history::format_timestamp_full(w.entries()[1].timestamp));
    EXPECT_FALSE(w.timestamp_label()->text().contains("+00:00"));
    EXPECT_EQ(w.screenshot_label()->text(), "(no screenshot for this word)");

    // The kana-only word was saved with reading ねこ, yet the reading label stays blank because it
    // would repeat the word. The missing meaning and sentence get placeholders, while the missing
    // part of speech hides its label.
    w.list()->setCurrentRow(2);
    EXPECT_EQ(w.reading_label()->text(), "");
    EXPECT_FALSE(w.pos_label()->isVisibleTo(&w));
    EXPECT_EQ(w.meaning_label()->text(), "(no meaning saved)");
    EXPECT_EQ(w.sentence_label()->text(), "-");
}

TEST_F(WordsWindowTest, SeenPillCountsLookupsOfThatWordAndReading) {
    save_word(u("猫"), u("ねこ"));
    WordsWindow w(cfg);
    // The counts are running totals, so the loop below logs only the difference: nothing, then one
    // sighting, then one more.
    struct Case {
        int logged;  // in all, after this step
        const char* text;
        bool visible;
    } cases[] = {{0, "", false}, {1, "Seen 1 time", true}, {2, "Seen 2 times", true}};
    int logged = 0;
    // If the katakana reading were counted in, the first case would already show "Seen 1 time"
    // instead of a hidden pill.
    stores::word_seen::log_seen(u("猫"), u("ネコ"));  // another reading counts apart
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        for (; logged < c.logged; ++logged) stores::word_seen::log_seen(u("猫"), u("ねこ"));
        w.reload();
        EXPECT_EQ(w.seen_label()->isVisibleTo(&w), c.visible);
        if (c.visible) {
            EXPECT_EQ(w.seen_label()->text(), c.text);
        }
    }
}

// A verb met inflected (行った) is saved by its dictionary form and reading;
// the Words window counts every card that showed it, those logged before
// by the inflected reading as well.
TEST_F(WordsWindowTest, WordSavedFromAnInflectedCardCountsItsSightings) {
    stores::word_seen::log_seen(u("行く"), u("いっ"));  // how cards logged 行った before
    stores::word_seen::log_seen(u("行く"), u("ゆく"));  // another reading counts apart
    // Starts from the installed services and replaces the lookups with fixed answers, so the
    // card's content does not depend on dictionary data. Only 行く gets an entry, with the reading
    // いく.
    lookup::CardServices services = lookup::CardServices::installed();
    services.lookup = [](const QString& word) {
        QList<language::DictEntry> entries;
        if (word == u("行く")) entries.append({word, u("いく"), {u("to go")}, {u("v5k-s")}});
        return entries;
    };
    services.lookup_kanji = [](const QString&) { return QList<language::KanjiInfo>{}; };
    services.example_sentence = [](const QString&) { return std::optional<language::ExampleSentence>{}; };
    services.get_level = [](const QString&, const QString&) { return std::optional<QString>{}; };
    services.get_pattern = [](const QString&, const QString&) { return std::optional<int>{}; };
    language::Token went{u("行っ"), u("行く"), u("いっ"), u("動詞"),
                         {u("動詞"), u("非自立可能"), u("*"), u("*"), u("五段-カ行"), u("連用形-促音便")}};
    // The token carries two readings: いっ for the form met in the text and いく for the dictionary
    // form. The sightings and the saved word have to meet under the second.
    went.base_reading = u("いく");
    lookup::detail::WordCard first(cfg, went, u("学校に行った"), std::nullopt, {}, true, nullptr, services);
    lookup::detail::WordCard second(cfg, went, u("学校に行った"), std::nullopt, {}, true, nullptr, services);
    QStringList pills;
    for (QLabel* label : second.findChildren<QLabel*>())
        if (label->objectName() == "Pill") pills << label->text();
    // Three is the old いっ sighting, the first card and this second card. The ゆく sighting is left
    // out, otherwise it would be four.
    EXPECT_TRUE(pills.contains(u("Seen 3×"))) << pills.join(", ").toStdString();
    // The button is found by its text, leading space included. If that text changed nothing would
    // be clicked, and the count of one saved word below would fail.
    for (QPushButton* b : second.findChildren<QPushButton*>())
        if (b->text() == " Save") b->click();

    WordsWindow w(cfg);
    ASSERT_EQ(w.list()->count(), 1);
    EXPECT_EQ(w.reading_label()->text(), u("いく"));
    // Still three, as on the card: neither saving the word nor opening the window adds a sighting.
    EXPECT_EQ(w.seen_label()->text(), "Seen 3 times");
    EXPECT_TRUE(w.seen_label()->isVisibleTo(&w));
}

TEST_F(WordsWindowTest, ScreenshotIsScaledIntoItsBoxOrMissing) {
    // The box is 420 by 260 and the smaller of the two ratios wins, enlarging as well as
    // shrinking. For 100x50 they are 4.2 and 5.2, giving 420x210; for 300x600 the height decides,
    // 260/600, giving 130x260; 840x520 is halved and fills the box.
    struct Case {
        QSize shot;
        QSize shown;
    } cases[] = {{{100, 50}, {420, 210}}, {{300, 600}, {130, 260}}, {{840, 520}, {420, 260}}};
    for (const Case& c : cases) save_word(u("絵"), u("え"), c.shot);
    WordsWindow w(cfg);
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[2 - i];  // newest first
        SCOPED_TRACE(c.shot.width());
        w.list()->setCurrentRow(i);
        EXPECT_EQ(w.screenshot_label()->pixmap().size(), c.shown);
        EXPECT_EQ(w.screenshot_label()->text(), "");
    }
    ASSERT_TRUE(QFile::remove(w.entries()[0].screenshot_path));  // deleted outside the program
    // Leaving the row and coming back makes the window build the detail again, now with the file
    // gone.
    w.list()->setCurrentRow(1);
    w.list()->setCurrentRow(0);
    EXPECT_TRUE(w.screenshot_label()->pixmap().isNull());
    EXPECT_EQ(w.screenshot_label()->text(), "(no screenshot for this word)");
}

TEST_F(WordsWindowTest, AWordSavedBeforeTheDataFolderMovedShowsItsScreenshot) {
    save_word(u("絵"), u("え"), {100, 50});
    // Keeps just the file name, since the folder part is about to be replaced.
    const QString name = QFileInfo(words::recent().front().screenshot_path).fileName();
    stores::run_operation(stores::Connection::open(words::words_db_path()), [&](stores::Connection& c) {
        // No WHERE is needed with a single row in the table. The file itself stays where it was
        // saved; only the stored path now points into another folder.
        c.execute(QStringLiteral("UPDATE words SET screenshot_path = ?"),
                  QStringLiteral("/home/old-name/.local/share/sorvane2/word_screenshots/") + name);
    });
    WordsWindow w(cfg);
    // The 100x50 picture appears at its scaled size, so the window found the file by its name in
    // spite of the stale folder.
    EXPECT_EQ(w.screenshot_label()->pixmap().size(), QSize(420, 210));
}

TEST_F(WordsWindowTest, DeleteRemovesTheWordAndItsFileWithoutAskingThenSelectsTheNewest) {
    // Newest first, the rows are 四, 三, 二, 一, so row 2 below is 二.
    for (const char* word : {"一", "二", "三", "四"}) save_word(u(word), QString(), {20, 20});
    WordsWindow w(cfg);
    // Deleting one word must not ask. The answer is No, so a question would also leave the word in
    // place.
    ui::set_question_answerer([](const QString&, const QString&) {
        ADD_FAILURE() << "asked";
        return QMessageBox::No;
    });
    // Copied before the click, because after the delete entries()[2] is another word.
    const QString file = w.entries()[2].screenshot_path;
    ASSERT_TRUE(QFile::exists(file));
    w.list()->setCurrentRow(2);
    w.delete_button()->click();
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(w.list()->count(), 3);
    // The selection jumps to the newest word, not to the neighbour of the deleted one.
    EXPECT_EQ(w.list()->currentRow(), 0);
    EXPECT_EQ(w.word_label()->text(), u("四"));
    EXPECT_EQ(w.list()->item(2)->text(), u("一"));

    // Three clicks empty the list without touching the selection, since each delete selects row 0
    // again.
    for (int i = 0; i < 3; ++i) w.delete_button()->click();
    EXPECT_EQ(w.list()->count(), 0);
    EXPECT_EQ(w.word_label()->text(), "");
    EXPECT_TRUE(w.screenshot_label()->pixmap().isNull());
    // With no word left the label is blank. The "no screenshot" text is for a selected word
    // without a picture.
    EXPECT_EQ(w.screenshot_label()->text(), "");
}

TEST_F(WordsWindowTest, EnterInTheListDeletesNothing) {
    save_word(u("猫"), u("ねこ"));
    save_word(u("犬"), u("いぬ"));
    WordsWindow w(cfg);
    w.show();
    // Keyboard focus needs an active window, so the test waits for that before sending keys.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.list()->setFocus();
    // Qt has separate codes for the main Return key and the keypad Enter, so both are tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(w.list(), key);
    EXPECT_EQ(words::count_total(), 2);
    EXPECT_TRUE(w.isVisible());
    // Escape closes and remembers the size.
    w.resize(900, 500);
    QTest::keyClick(w.list(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // Loads the configuration afresh instead of looking at cfg, which proves that the size was
    // written out and not just kept in memory.
    EXPECT_EQ(core::Config::load().window_geometry.value("words"), QSize(900, 500));
}

TEST_F(WordsWindowTest, ClearAllAsksThenRemovesEveryWordAndFile) {
    words::recent(1);  // the file and its table
    // The files are created by hand below, and QFile does not create a missing folder.
    QDir().mkpath(words::screenshots_dir());
    QStringList files;
    // Inserts the rows directly, on one connection. They all carry the same timestamp, so w599 can
    // come first only if ties are broken by the order of insertion.
    stores::run_operation(stores::Connection::open(words::words_db_path()), [&](stores::Connection& c) {
        for (int i = 0; i < 600; ++i) {
            const QString path = words::screenshots_dir() + "/" + QUuid::createUuid().toString(QUuid::Id128) + ".png";
            QFile f(path);
            // Opening for writing is enough to create an empty file; its content is not looked at.
            f.open(QIODevice::WriteOnly);
            files << path;
            c.execute(QStringLiteral("INSERT INTO words (timestamp, word, reading, meaning, pos, sentence, "
                                     "screenshot_path) VALUES ('2025-01-31T08:05:09+00:00', ?, '', '', '', '', ?)"),
                      QStringLiteral("w%1").arg(i), path);
        }
    });
    WordsWindow w(cfg);
    // The list stops at 500 of the 600 words. Clearing therefore has to work on the store, since
    // the 100 oldest words are not in the list.
    ASSERT_EQ(w.list()->count(), 500);
    EXPECT_EQ(w.list()->item(0)->text(), "w599");

    // Captured by reference, so one answerer says No first and Yes after the assignment below.
    QMessageBox::StandardButton answer = QMessageBox::No;
    ui::set_question_answerer([&](const QString&, const QString&) { return answer; });
    w.clear_button()->click();
    EXPECT_EQ(words::count_total(), 600);
    EXPECT_EQ(w.list()->count(), 500);

    answer = QMessageBox::Yes;
    w.clear_button()->click();
    EXPECT_EQ(words::count_total(), 0);
    EXPECT_EQ(w.list()->count(), 0);
    for (const QString& f : files) ASSERT_FALSE(QFile::exists(f)) << f.toStdString();
}

TEST_F(WordsWindowTest, AFailingDeleteKeepsTheRowAndItsFile) {
    save_word(u("猫"), u("ねこ"), {20, 20});
    WordsWindow w(cfg);
    const QString file = w.entries()[0].screenshot_path;
    stores::run_operation(stores::Connection::open(words::words_db_path()), [](stores::Connection& c) {
        // The trigger is stored in the database, so it also stops the delete that the window sends
        // over its own connection, with the message "kept".
        c.execute(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON words BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    });
    w.delete_button()->click();
    EXPECT_EQ(words::count_total(), 1);
    // The file survives a failed row delete, so the entry that stays in the list does not lose its
    // picture.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(w.list()->count(), 1);
    EXPECT_EQ(w.word_label()->text(), u("猫"));
    // The failure does not escape from the click. It ends in the error log with the database's own
    // message.
    QFile log(core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("kept"));
}

TEST_F(WordsWindowTest, ThemeSwitchRecoloursTheBottomIcons) {
    WordsWindow w(cfg);
    const QImage dark_refresh = w.refresh_button()->icon().pixmap(16).toImage();
    // Setting the mode does not repaint the existing buttons; refresh_theme() makes the window
    // build its icons again.
    ui::theme::set_mode("light");
    w.refresh_theme();
    EXPECT_EQ(w.refresh_button()->icon().pixmap(16).toImage(),
              ui::icons::pixmap("refresh", ui::theme::TEXT_MUTED()).toImage());
    // Guards the comparison above, which would also hold without any recolouring if both themes
    // used the same muted colour.
    EXPECT_NE(w.refresh_button()->icon().pixmap(16).toImage(), dark_refresh);
    EXPECT_EQ(w.clear_button()->icon().pixmap(16).toImage(), ui::icons::pixmap("close", ui::theme::RED()).toImage());
}
