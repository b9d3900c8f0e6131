// The Batch Translate window of the built program on Xvfb, opened from the
// tray menu, on a job of generated Japanese pages; screenshots of each step
// land in the build folder.
#include <QApplication>
#include <QFont>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "core/config.h"
#include "core/paths.h"
#include "manga/batch_translate_window.h"
#include "manga/page_view.h"
#include "program_fixture.h"
#include "stores/batch_archive.h"
#include "support/qt_printers.h"
#include "ui/theme.h"

namespace {

namespace archive = sorvane::stores::batch_archive;
using sorvane::testing::changes_from;
using sorvane::testing::grab_of;
using sorvane::testing::kClearChange;
using sorvane::testing::kWaitMs;
using sorvane::testing::still_grab;
using sorvane::testing::ProgramTest;

const QString kWindowTitle = QString::fromUtf8("sorvane2 — Batch Translate");

// A manga-like page: white, with Japanese lines in ellipses; returns the
// lines as the worker would have archived them.
std::vector<archive::BatchLine> draw_page(const QString& path, int seed) {
    QImage page(1000, 1400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font("Noto Sans CJK JP");
    font.setPixelSize(34);
    painter.setFont(font);
    const QStringList texts = {QString::fromUtf8("お腹がすいた"), QString::fromUtf8("行こうぜ！"),
                               QString::fromUtf8("ちょっと待って")};
    const QStringList english = {"I'm hungry", "Let's go!", "Wait a moment"};
    std::vector<archive::BatchLine> lines;
    for (int i = 0; i < 3; ++i) {
        const QRect box(120 + 300 * ((i + seed) % 3), 150 + 420 * i, 260, 60);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(box.adjusted(-30, -40, 30, 40));
        painter.drawText(box, Qt::AlignCenter, texts[i]);
        lines.push_back({texts[i], english[i], {box.x(), box.y(), box.width(), box.height()}});
    }
    painter.end();
    page.save(path);
    return lines;
}

// The tray menu as the program builds it, to find where an entry sits.
QRect tray_menu_entry(const QString& entry) {
    QMenu menu;
    for (const char* text : {"Dictionary", "Quick Translate", "Reading Assist", "Batch Translate", "History", "Words",
                             "OCR Capture", "Live Audio Translation", "-", "Auto-popup on copy",
                             "OCR Capture: Live Mode", "Web Extension Connection", "-", "Profile", "Help", "Settings",
                             "Quit"}) {
        if (QByteArray(text) == "-") {
            menu.addSeparator();
        } else {
            menu.addAction(text);
        }
    }
    menu.ensurePolished();
    menu.adjustSize();
    for (QAction* a : menu.actions())
        if (a->text() == entry) return menu.actionGeometry(a);
    return {};
}

void save_shot(const QImage& image, const QString& name) {
    QDir().mkpath(SORVANE_SCREENSHOTS);
    image.save(QDir(SORVANE_SCREENSHOTS).filePath(name));
}

// The window is measured laid out here in the program's style sheet, which
// sizes its text in pixels, so places match the program's window.
void use_program_style() {
    sorvane::ui::theme::set_mode("light");
    sorvane::ui::theme::set_mode("dark");
    qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
}

}  // namespace

TEST_F(ProgramTest, BatchTranslateFromTheTrayOpensALookupForAClickedLine) {
    sorvane::testing::X11Desk desk({.tray = true, .screen = {1600, 1000}});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    use_program_style();

    // A finished job of three generated pages, archived here and handed to
    // the program's data folder.
    const qint64 job = archive::create_job(root.filePath("pages"), 3);
    ASSERT_TRUE(QDir(root.path()).mkpath("pages"));
    for (int i = 0; i < 3; ++i) {
        const QString file = root.filePath(QString("pages/%1.png").arg(i + 1, 3, 10, QChar('0')));
        archive::add_page(job, file, i, draw_page(file, i));
    }
    archive::set_job_status(job, archive::STATUS_DONE);

    // Where things sit in the window, from the same window laid out here.
    sorvane::core::Config cfg;
    QPoint job_row, line_point, typeset_tab, image_tab;
    QString line_text;
    {
        sorvane::manga::BatchTranslateWindow layout(cfg);
        layout.show();
        QApplication::processEvents();
        job_row = layout.jobs()->list()->viewport()->mapTo(
            &layout, layout.jobs()->list()->visualItemRect(layout.jobs()->list()->item(0)).center());
        layout.jobs()->list()->setCurrentRow(0);
        QApplication::processEvents();
        const auto& line = layout.viewer()->page_view()->lines().at(1);
        line_text = line.text;
        line_point =
            layout.viewer()->page_view()->mapTo(&layout, layout.viewer()->page_view()->scaled_rect(line).center());
        QTabBar* bar = layout.viewer()->result_tabs()->tabBar();
        typeset_tab = bar->mapTo(&layout, bar->tabRect(2).center());
        image_tab = bar->mapTo(&layout, bar->tabRect(0).center());
        layout.grab().save(root.filePath("layout.png"));
    }
    ASSERT_TRUE(QDir().mkpath(data_dir()));
    ASSERT_TRUE(QFile::copy(sorvane::core::batch_db_path(), data_dir() + "/batch_archive.sqlite3"));

    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);
    const quint32 menu = open_tray_menu(desk, program);
    ASSERT_NE(menu, 0u) << "no tray menu";
    const QRect entry = tray_menu_entry("Batch Translate");
    ASSERT_FALSE(entry.isEmpty());
    desk.click(desk.geometry(menu).topLeft() + entry.center(), 1);

    quint32 window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = find_titled(desk, program, kWindowTitle)) != 0; }, kWaitMs))
        << "no Batch Translate window";
    const QRect frame = desk.geometry(window);
    const QPoint origin = frame.topLeft();
    // Around the line: empty until the job's page shows.
    const QRect around_line(origin + line_point - QPoint(30, 8), QSize(60, 16));
    const QImage no_page = still_grab(desk, around_line);
    desk.click(origin + job_row, 1);
    ASSERT_TRUE(changes_from(desk, around_line, no_page, kClearChange)) << "the job's page never showed";
    desk.move_pointer(origin + line_point);
    save_shot(still_grab(desk), "batch_hover.png");

    // A real typeset render of the page, shot once it has held still a while.
    const QImage image_tab_shown = grab_of(desk, frame);
    desk.click(origin + typeset_tab, 1);
    EXPECT_TRUE(changes_from(desk, frame, image_tab_shown, kClearChange)) << "the typeset tab showed nothing";
    save_shot(still_grab(desk, {}, 1000), "batch_typeset.png");

    // The click on the line below reaches the window after the tab's, in order.
    desk.click(origin + image_tab, 1);
    const QPoint at = origin + line_point;
    desk.click(at, 1);
    quint32 popup = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk.find_windows("sorvane2", false, program->processId()))
                if (w != window) popup = w;
            return popup != 0;
        },
        kWaitMs))
        << "no lookup popup for " << line_text.toStdString();
    save_shot(still_grab(desk), "batch_popup.png");
    // Opened at the clicked point, moved by the popup's usual offsets.
    EXPECT_EQ(desk.geometry(popup).topLeft(), at + QPoint(20, 20));
}

TEST_F(ProgramTest, AddFolderFromTheTrayIsOffWithoutTheDetector) {
    sorvane::testing::X11Desk desk({.tray = true, .screen = {1600, 1000}});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    use_program_style();

    QPoint add_button;
    {
        sorvane::core::Config cfg;
        sorvane::manga::BatchTranslateWindow layout(cfg);
        layout.show();
        QApplication::processEvents();
        add_button = layout.jobs()->add_button()->mapTo(&layout, layout.jobs()->add_button()->rect().center());
    }

    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);
    const quint32 menu = open_tray_menu(desk, program);
    ASSERT_NE(menu, 0u) << "no tray menu";
    desk.click(desk.geometry(menu).topLeft() + tray_menu_entry("Batch Translate").center(), 1);
    quint32 window = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = find_titled(desk, program, kWindowTitle)) != 0; },
                                kWaitMs))
        << "no Batch Translate window";
    (void)still_grab(desk, desk.geometry(window));  // drawn, so the click finds its button
    // The program ships no detector model: the button is off and the click
    // opens no folder dialog.
    desk.click(desk.geometry(window).topLeft() + add_button, 1);
    const bool opened =
        QTest::qWaitFor([&] { return find_titled(desk, program, "Choose a manga page folder") != 0; }, 1500);
    save_shot(still_grab(desk), "batch_add_folder_off.png");
    EXPECT_FALSE(opened) << "a folder dialog opened";
    EXPECT_EQ(find_titled(desk, program, "Manga detector missing"), 0u);
}
