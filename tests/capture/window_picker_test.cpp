// The window picker on a scripted window list.
#include "capture/window_picker_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "overlay_fixture.h"
#include "support/qt_printers.h"

namespace sorvane::capture {

// Gives the tests the dialog's widgets and its internal steps. It holds a reference, so it must
// not outlive the dialog it was made for.
class PickerTestAccess {
public:
    explicit PickerTestAccess(WindowPickerDialog& d) : d_(d) {}
    QLineEdit* search() { return d_.search_; }
    QListWidget* list() { return d_.list_; }
    QStringList rows() {
        QStringList out;
        // In display order, so an index into this list is also a row number in the widget.
        for (int i = 0; i < d_.list_->count(); ++i) out << d_.list_->item(i)->text();
        return out;
    }
    void reload() { d_.reload_windows(); }
    void select() { d_.select_current(); }

private:
    WindowPickerDialog& d_;
};

}  // namespace sorvane::capture

using namespace sorvane::capture;
using sorvane::capture::testing::FakeWindows;

namespace {

const QString kWhole = "Whole Screen (no attachment)";
// Title and reason are joined by a dash with two spaces on either side; the tests split the text
// there to get the reason alone.
const QString kMystery = "Mystery  —  can't attach: this window doesn't say which program it belongs to";

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeWindows>();
        // The backend takes ownership below. This plain pointer lets a test change the window list
        // afterwards, and is good only while the fake stays installed.
        windows = owned.get();
        // Two windows share a program, and the last has no program path. With the whole screen in
        // row 0, they fill rows 1 to 4 in this order.
        windows->windows = {
            {0x1, "Save Window", 10, "/opt/Game.exe", {}},
            {0x2, "notes.txt", 20, "/usr/bin/editor", {}},
            {0x3, "Main", 10, "/opt/Game.exe", {}},
            {0x4, "Mystery", 30, "", {}},
        };
        // Has to come before a dialog is built, because the dialog already shows the windows once
        // constructed.
        sorvane::platform::set_backend(std::move(owned));
    }
    void TearDown() override { sorvane::platform::set_backend(nullptr); }

    FakeWindows* windows = nullptr;
};

TEST_F(Picker, RowsFollowTheQueryWithTheWholeScreenFirst) {
    // The remembered program is given in capitals, yet has to match Game.exe.
    WindowPickerDialog dialog(nullptr, "GAME.EXE");
    PickerTestAccess a(dialog);
    EXPECT_EQ(dialog.objectName(), "SorvaneDialog");
    EXPECT_EQ(dialog.windowTitle(), "Attach to Window");
    EXPECT_EQ(dialog.size(), QSize(440, 480));
    EXPECT_EQ(a.search()->placeholderText(), "Search windows...");
    struct Case {
        const char* query;
        QStringList rows;
        int current;  // the last row of the remembered program, else 0
    };
    // Each word of the query must occur in the row, in any order and case, in the title or the
    // program: "window game" keeps Save Window but drops Main, which lacks "window". Blanks around
    // the words don't count. The whole screen stays whatever is typed, and becomes current when no
    // row of the remembered program is left.
    const Case cases[] = {
        {"", {kWhole, "Save Window  —  Game.exe", "notes.txt  —  editor", "Main  —  Game.exe", kMystery}, 3},
        {"   ", {kWhole, "Save Window  —  Game.exe", "notes.txt  —  editor", "Main  —  Game.exe", kMystery}, 3},
        {"window game", {kWhole, "Save Window  —  Game.exe"}, 1},
        {" NOTES ", {kWhole, "notes.txt  —  editor"}, 0},
        {"nothing matches", {kWhole}, 0},
    };
    for (const Case& c : cases) {
        a.search()->setText(c.query);
        EXPECT_EQ(a.rows(), c.rows) << c.query;
        EXPECT_EQ(a.list()->currentRow(), c.current) << c.query;
    }
    // A row chosen by hand goes back to the remembered one on typing.
    a.search()->clear();
    a.list()->setCurrentRow(2);
    QTest::keyClicks(a.search(), "a");
    // Typing "a" drops notes.txt, so Main moves up from row 3 to row 2. That is the number of the
    // row chosen by hand, which is why the expected row is looked up by its text.
    EXPECT_EQ(a.list()->currentRow(), a.rows().indexOf("Main  —  Game.exe"));

    // Refresh reads the list again.
    windows->windows.erase(windows->windows.begin() + 2);
    a.search()->clear();
    a.reload();
    // Main is gone, so Save Window in row 1 is now the last row of the remembered program.
    EXPECT_EQ(a.list()->currentRow(), 1);
}

TEST_F(Picker, ConfirmingGivesTheExecutableOrEmptyAndCancelGivesNone) {
    struct Case {
        const char* name;
        int row;  // -1: cancel
        // An empty string means the whole screen was chosen, while no value means nothing was, so
        // the two must stay distinct.
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"whole screen", 0, ""},
        {"a window, in the case the list reported", 3, "Game.exe"},
        {"cancel", -1, std::nullopt},
    };
    for (const Case& c : cases) {
        WindowPickerDialog dialog;
        PickerTestAccess a(dialog);
        EXPECT_EQ(a.list()->currentRow(), 0) << c.name;  // nothing remembered
        if (c.row < 0) {
            dialog.reject();
        } else {
            a.list()->setCurrentRow(c.row);
            a.select();
        }
        EXPECT_EQ(dialog.result(), c.row < 0 ? QDialog::Rejected : QDialog::Accepted) << c.name;
        EXPECT_EQ(dialog.selected_exe, c.want) << c.name;
    }
    // Nothing current, or a window that names no program (it would end as
    // the whole screen): nothing happens, and the row says why.
    WindowPickerDialog dialog;
    PickerTestAccess a(dialog);
    // Row -1 leaves the list without a current row; row 4 is the window without a program. Setting
    // the row from code gets past its disabled state, so confirming has to refuse it as well.
    for (int row : {-1, 4}) {
        a.list()->setCurrentRow(row);
        a.select();
        EXPECT_FALSE(dialog.selected_exe) << row;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << row;
    }
    EXPECT_FALSE(a.list()->item(4)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(a.list()->item(4)->toolTip(), kMystery.section("  —  ", 1));
}

TEST_F(Picker, PanelsAndTheDesktopAreNotOffered) {
    // Set before the dialog is built, so the first listing already leaves this window out: four
    // rows remain, the whole screen and three windows.
    windows->desktop_parts = {0x2};
    WindowPickerDialog dialog;
    PickerTestAccess a(dialog);
    EXPECT_FALSE(a.rows().join('\n').contains("notes.txt"));
    EXPECT_EQ(a.rows().size(), 4);
}

TEST_F(Picker, TheSelectButtonAndADoubleClickConfirm) {
    // The remembered program makes notes.txt current from the start, so Select can be pressed
    // without choosing a row.
    WindowPickerDialog dialog(nullptr, "editor");
    PickerTestAccess a(dialog);
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "Select") b->click();
    EXPECT_EQ(dialog.selected_exe, "editor");

    WindowPickerDialog other;
    PickerTestAccess o(other);
    QListWidgetItem* item = o.list()->item(1);
    o.list()->setCurrentItem(item);
    // Sent by hand, so this tests what the dialog does on the signal, not how the list recognises
    // a double click.
    emit o.list()->itemDoubleClicked(item);
    EXPECT_EQ(other.selected_exe, "Game.exe");
}

TEST_F(Picker, AWindowThatCannotBeAttachedShowsItsReasonWhole) {
    WindowPickerDialog d;
    PickerTestAccess a(d);
    // Until the dialog is shown, isVisible() is false for everything in it, and the scroll bar
    // check would pass whatever the layout.
    d.show();
    QListWidget* list = a.list();
    const int row = int(a.rows().indexOf(kMystery));
    ASSERT_GE(row, 0);
    // Wrapped within the list's width, not behind a sideways scroll bar.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QRect shown = list->visualRect(list->model()->index(row, 0));
    EXPECT_LE(shown.right(), list->viewport()->width());
    const QFontMetrics metrics(list->font());
    // The height of 10000 is just ample room: only the row's width limits the text, and the result
    // is the height it needs once wrapped.
    const QRect needed = metrics.boundingRect(QRect(0, 0, shown.width(), 10000), Qt::TextWordWrap, kMystery);
    EXPECT_GE(shown.height(), needed.height());
    // If the text fitted on one line, the height check above would pass without any wrapping.
    EXPECT_GT(metrics.horizontalAdvance(kMystery), shown.width()) << "the text fits on one line: nothing tested";
    EXPECT_EQ(list->item(row)->toolTip(), "can't attach: this window doesn't say which program it belongs to");
}

}  // namespace
