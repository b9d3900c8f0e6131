// The Dictionary window and its Radicals tab offscreen, with a fake analyser
// and a small radical index.
#include "tool_windows/search_window.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/config.h"
#include "core/paths.h"
#include "language/dictionary.h"
#include "ui/theme.h"
#include "support/qt_printers.h"
#include "support/unusable_files.h"

using namespace sorvane;
using tool_windows::RadicalIndex;
using tool_windows::RadicalSearchTab;
using tool_windows::SearchWindow;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// 木 and 目 share 相 and 箱; 口 stands alone; 𠂉 lies outside the BMP.
const QMap<QString, QStringList> kKanjiOf = {
    {u("一"), {u("一"), u("三"), u("本")}},
    {u("口"), {u("口"), u("品")}},
    {u("木"), {u("本"), u("相"), u("箱")}},
    {u("目"), {u("相"), u("箱"), u("見")}},
};

// Stands in for the radical dictionary and logs each search in searches, so tests can check both
// how often the tab searches and in which order it passes the radicals. The functions from index()
// point back to this object, which must outlive every tab that uses them.
struct FakeIndex {
    QStringList radicals = {u("一"), u("口"), u("木"), u("目")};
    QList<QStringList> searches;

    RadicalIndex index() {
        return {[this] { return radicals; },
                [this](const QStringList& selected) {
                    searches.append(selected);
                    // Starts with the kanji of the first radical and strikes out those that
                    // another selected radical lacks. For 木 and 目, the list 本 相 箱 loses 本 and
                    // leaves 相 箱 in their original order. first() needs a selection that is not
                    // empty.
                    QStringList out = kKanjiOf.value(selected.first());
                    for (const QString& r : selected)
                        out.erase(std::remove_if(out.begin(), out.end(),
                                                 [&](const QString& k) { return !kKanjiOf.value(r).contains(k); }),
                                  out.end());
                    return out;
                }};
    }
};

// Logs each text the panel is asked to break down and finds no words in it. The list is held by
// pointer and has to outlive the window that gets these services.
lookup::PanelServices recording_services(QStringList* loads) {
    lookup::PanelServices services = lookup::PanelServices::installed();
    services.tokenize = [loads](const QString& text) {
        loads->append(text);
        return QList<language::Token>{};
    };
    return services;
}

// Gives the saved config as raw bytes. With no file there, the result is empty, which is how a
// test sees that nothing was written.
QByteArray config_bytes() {
    QFile f(core::config_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window is given cfg and functions that point to index and loads. Tests keep it in a local
// variable, so it is gone before these members are.
class SearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ui::theme::set_mode(QStringLiteral("dark")); }

    std::unique_ptr<SearchWindow> make() {
        return std::make_unique<SearchWindow>(cfg, nullptr, recording_services(&loads), index.index());
    }

    core::Config cfg;
    FakeIndex index;
    QStringList loads;
};

TEST_F(SearchWindowTest, LiveSearchLoadsOnceAfterThePause) {
    auto w = make();
    EXPECT_EQ(w->size(), QSize(420, 680));
    EXPECT_EQ(w->live_search_timer()->interval(), 450);
    // The keystrokes come 100 ms apart, well inside the 450 ms pause, so no part of the word may
    // be loaded on its own.
    for (const char* c : {"食", "べ", "る"}) {
        w->input()->insert(u(c));
        QTest::qWait(100);
    }
    EXPECT_TRUE(loads.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(loads, QStringList{u("食べる")}, 2000);
    // Longer than one full pause, so a second load from a timer still running would show up.
    QTest::qWait(600);
    EXPECT_EQ(loads, QStringList{u("食べる")});
}

TEST_F(SearchWindowTest, EnterAndButtonSearchAtOnceAndNotAgain) {
    auto w = make();
    w->input()->insert(u("猫"));
    QTest::keyClick(w->input(), Qt::Key_Return);
    // Checked without waiting: Enter loads within its own key event and not through the timer.
    EXPECT_EQ(loads, QStringList{u("猫")});
    // Typing 猫 started the timer. If Enter left it running, the same text would load a second time
    // after the pause.
    EXPECT_FALSE(w->live_search_timer()->isActive());
    // The same text again loads again.
    w->search_button()->click();
    EXPECT_EQ(loads, QStringList({u("猫"), u("猫")}));
    QTest::qWait(600);
    EXPECT_EQ(loads.size(), 2);
}

TEST_F(SearchWindowTest, BlankTextCancelsAndKeepsTheBreakdown) {
    auto w = make();
    w->search(u("猫"));
    // Once with no text at all, and once with only blanks, among them an ideographic space
    // (U+3000).
    for (const char* blank : {"", "  \u3000 "}) {
        w->input()->insert(u("犬"));
        // Makes sure there is a pending search to cancel. Without one, the check after the blank
        // text would pass for nothing.
        ASSERT_TRUE(w->live_search_timer()->isActive());
        w->input()->setText(u(blank));
        EXPECT_FALSE(w->live_search_timer()->isActive()) << blank;
        // Enter and the button must ignore blank text as well, so the breakdown of 猫 stays and
        // loads keeps its single entry.
        QTest::keyClick(w->input(), Qt::Key_Return);
        w->search_button()->click();
    }
    QTest::qWait(600);
    EXPECT_EQ(loads, QStringList{u("猫")});
}

TEST_F(SearchWindowTest, SearchShowsTextAsIsAndLoadsItTrimmedOnce) {
    auto w = make();
    w->search(u("  食べる "));
    EXPECT_EQ(w->input()->text(), u("  食べる "));
    // No wait comes before this, so search() loads directly. The box keeps the blanks as given,
    // and only the text that is loaded is trimmed.
    EXPECT_EQ(loads, QStringList{u("食べる")});
    // Putting the text in the box must not leave a live search pending, or the word would load
    // twice.
    EXPECT_FALSE(w->live_search_timer()->isActive());
    EXPECT_EQ(w->tabs()->currentIndex(), 0);
}

TEST_F(SearchWindowTest, StoredTabOpensWithoutAWrite) {
    // "kanji" names no tab, so the window opens on the first one. The stored value is left as it
    // is even then.
    struct Case {
        const char* stored;
        int index;
    } cases[] = {{"search", 0}, {"radicals", 1}, {"kanji", 0}};
    for (const Case& c : cases) {
        cfg.search_window_tab = u(c.stored);
        auto w = make();
        EXPECT_EQ(w->tabs()->currentIndex(), c.index) << c.stored;
        EXPECT_EQ(cfg.search_window_tab, u(c.stored));
        // Choosing the stored tab while the window is built must not count as a switch by the
        // user, or just opening the window would write the config.
        EXPECT_TRUE(config_bytes().isEmpty()) << c.stored;
    }
}

TEST_F(SearchWindowTest, OpensWithTheCursorInTheSearchBox) {
    auto w = make();
    w->show();
    // focusWidget() names the child that has the focus within its window, even if the window is
    // not the active one, which makes it usable offscreen.
    EXPECT_EQ(w->focusWidget(), w->input());
}

TEST_F(SearchWindowTest, TabSwitchesAreStoredAndSaved) {
    auto w = make();
    w->tabs()->setCurrentIndex(1);
    EXPECT_EQ(cfg.search_window_tab, "radicals");
    // The file is read right after the switch, so saving has to happen at once and not when the
    // window closes.
    EXPECT_TRUE(config_bytes().contains("\"search_window_tab\": \"radicals\""));
    w->tabs()->setCurrentIndex(0);
    EXPECT_EQ(cfg.search_window_tab, "search");
    EXPECT_TRUE(config_bytes().contains("\"search_window_tab\": \"search\""));
}

TEST_F(SearchWindowTest, RadicalHandOffStoresSearchAndLoadsAtOnce) {
    cfg.search_window_tab = QStringLiteral("radicals");
    auto w = make();
    RadicalSearchTab* tab = w->radicals_tab();
    tab->button(u("木"))->click();
    tab->button(u("目"))->click();
    QListWidget* list = tab->results();
    // The click below needs an item. With an empty list, item(0) would be null.
    ASSERT_EQ(list->count(), 2);
    QListWidgetItem* item = list->item(0);
    // Item views take mouse events on their viewport, and visualItemRect() is in viewport
    // coordinates, so the click is sent there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    EXPECT_EQ(w->tabs()->currentIndex(), 0);
    EXPECT_EQ(cfg.search_window_tab, "search");
    EXPECT_TRUE(config_bytes().contains("\"search_window_tab\": \"search\""));
    EXPECT_EQ(w->input()->text(), u("相"));
    // One entry with no wait before it: the kanji is loaded directly, and neither the change of
    // tab nor the change of text adds another load.
    EXPECT_EQ(loads, QStringList{u("相")});
    // The selection and the list stay for the way back.
    EXPECT_TRUE(tab->button(u("木"))->isChecked());
    EXPECT_EQ(list->count(), 2);
}

// A dictionary file that cannot be used opens the window all the same; the
// empty Radicals tab and every word card say what is wrong with the file.
TEST_F(SearchWindowTest, AnUnusableDictionaryFileIsNamedAndTheWindowOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath("jamdict.db");
    for (const auto& bad : sorvane::testing::unusable_database_files()) {
        SCOPED_TRACE(bad.kind);
        // Clears away what the previous kind left at this path before the next one is made there.
        sorvane::testing::remove_unusable_file(path);
        ASSERT_TRUE(bad.make(path));
        // The services and the index below hold this by reference. It is declared before the
        // window, so it is destroyed after it.
        language::Dictionary dict(path);
        lookup::PanelServices services = lookup::PanelServices::installed();
        // Always finds one noun, so the panel has a word to make a card for and turns to the
        // dictionary.
        services.tokenize = [](const QString& text) {
            return QList<language::Token>{{text, text, u("がっこう"), u("名詞"), {u("名詞"), u("普通名詞")}}};
        };
        services.cards.lookup = [&dict](const QString& word) { return dict.lookup(word); };
        services.cards.lookup_kanji = [&dict](const QString& text) { return dict.lookup_kanji(text); };
        services.cards.dictionary_problem = [&dict] { return dict.problem(); };
        const RadicalIndex radicals{[&dict] { return dict.list_radicals(); },
                                    [&dict](const QStringList& selected) { return dict.search_by_radicals(selected); },
                                    [&dict] { return dict.problem(); }};

        SearchWindow w(cfg, nullptr, services, radicals);
        const QString problem = dict.problem();
        EXPECT_TRUE(problem.contains(path) && problem.contains(bad.said)) << problem.toStdString();
        // With no radicals to offer, the label that normally asks the user to pick some shows the
        // problem instead.
        EXPECT_EQ(w.radicals_tab()->selection_label()->text(), problem);
        w.search(u("学校"));
        QStringList glosses;
        for (const QLabel* label : w.findChildren<QLabel*>(QStringLiteral("WordGloss"))) glosses << label->text();
        // Exactly one gloss, holding the same message as the Radicals tab, so the card does not
        // pass the failure off as a word that was not found.
        EXPECT_EQ(glosses, QStringList{problem});
    }
}

// Tests the tab without its window. A kanji handed over lands in activated, where the real window
// would search for it.
class RadicalTabTest : public ::testing::Test {
protected:
    std::unique_ptr<RadicalSearchTab> make() {
        return std::make_unique<RadicalSearchTab>([this](const QString& k) { activated.append(k); }, nullptr,
                                                  index.index());
    }
    static QStringList items(const RadicalSearchTab& tab) {
        QStringList out;
        for (int i = 0; i < tab.results()->count(); ++i) out << tab.results()->item(i)->text();
        return out;
    }

    FakeIndex index;
    QStringList activated;
};

TEST_F(RadicalTabTest, SecondRadicalNarrowsAndOrderDoesNotMatter) {
    auto tab = make();
    EXPECT_EQ(tab->selection_label()->text(), "Pick radicals to narrow the search");
    tab->button(u("木"))->click();
    EXPECT_EQ(items(*tab), QStringList({u("本"), u("相"), u("箱")}));
    EXPECT_EQ(tab->selection_label()->text(), u("木 → 3 kanji"));
    tab->button(u("一"))->click();
    EXPECT_EQ(items(*tab), QStringList{u("本")});
    EXPECT_EQ(tab->selection_label()->text(), u("一 木 → 1 kanji"));
    // 木 was clicked first, yet the search gets 一 before it: the selection is passed on in the
    // order of the index, not of the clicks.
    EXPECT_EQ(index.searches.last(), QStringList({u("一"), u("木")}));
    tab->button(u("口"))->click();
    EXPECT_TRUE(items(*tab).isEmpty());
    // 口 shares no kanji with the other two, so the empty result is worded as "no matches" and not
    // as a count of 0.
    EXPECT_EQ(tab->selection_label()->text(), u("一 口 木 → no matches"));

    // The other click order gives the same label.
    auto other = make();
    for (const char* r : {"口", "木", "一"}) other->button(u(r))->click();
    EXPECT_EQ(other->selection_label()->text(), tab->selection_label()->text());

    // Off again restores; the last one off shows the prompt.
    tab->button(u("口"))->click();
    EXPECT_EQ(tab->selection_label()->text(), u("一 木 → 1 kanji"));
    tab->button(u("一"))->click();
    tab->button(u("木"))->click();
    EXPECT_EQ(tab->selection_label()->text(), "Pick radicals to narrow the search");
    EXPECT_EQ(tab->results()->count(), 0);
}

TEST_F(RadicalTabTest, ClearRefreshesOncePerCheckedButton) {
    auto tab = make();
    tab->clear_button()->click();
    // With no button checked, Clear changes nothing and so sets off no search.
    EXPECT_TRUE(index.searches.isEmpty());
    EXPECT_EQ(tab->selection_label()->text(), "Pick radicals to narrow the search");

    for (const char* r : {"一", "木", "目"}) tab->button(u(r))->click();
    // The three clicks above have already searched, so only the searches added by Clear are
    // counted.
    const qsizetype before = index.searches.size();
    tab->clear_button()->click();
    // Two of the three refreshes still have a radical to search.
    EXPECT_EQ(index.searches.size() - before, 2);
    for (const QString& r : index.radicals) EXPECT_FALSE(tab->button(r)->isChecked());
    EXPECT_EQ(tab->selection_label()->text(), "Pick radicals to narrow the search");
    EXPECT_EQ(tab->results()->count(), 0);
    EXPECT_TRUE(activated.isEmpty());
}

TEST_F(RadicalTabTest, OnlyAClickHandsAKanjiOver) {
    auto tab = make();
    tab->button(u("木"))->click();
    QListWidget* list = tab->results();
    // Moves the current row the way the keyboard would. This alone must not hand the kanji over,
    // or moving through the list would leave the tab at once.
    list->setCurrentRow(1);
    EXPECT_TRUE(activated.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(activated, QStringList{u("箱")});
    // The hand-over leaves the results in place, so another kanji can be picked from the same
    // list.
    EXPECT_EQ(list->count(), 3);
}

TEST_F(RadicalTabTest, GridHasTenButtonsARowInCodePointOrder) {
    // Replaced before make(), so the tab is built from this list.
    index.radicals.clear();
    // Twelve neighbouring code points from U+4E00: enough to fill one row of ten and begin a
    // second.
    for (char16_t c = u'\u4e00'; c < u'\u4e00' + 12; ++c) index.radicals << QString(QChar(c));
    auto tab = make();
    auto* grid = tab->button(index.radicals[0])->parentWidget()->layout();
    auto* g = qobject_cast<QGridLayout*>(grid);
    ASSERT_NE(g, nullptr);
    // The place follows from the index as row i / 10 and column i % 10, so 9 ends the first row at
    // (0, 9) and 11 stands at (1, 1).
    struct Case {
        int i, row, column;
    } cases[] = {{0, 0, 0}, {9, 0, 9}, {10, 1, 0}, {11, 1, 1}};
    for (const Case& c : cases) {
        QPushButton* b = tab->button(index.radicals[c.i]);
        EXPECT_EQ(b->size(), QSize(32, 32));
        EXPECT_EQ(b->objectName(), "PillToggle");
        EXPECT_TRUE(b->isCheckable());
        // Row and column start at -1, a place no case expects, so a button that is not in the grid
        // fails the comparison.
        int row = -1, column = -1, rs, cs;
        g->getItemPosition(g->indexOf(b), &row, &column, &rs, &cs);
        EXPECT_EQ(std::pair(row, column), std::pair(c.row, c.column)) << c.i;
    }
}

}  // namespace
