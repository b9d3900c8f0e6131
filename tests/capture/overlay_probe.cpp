// A capture overlay on a real X display, for the tests under Xvfb: run with
// QT_QPA_PLATFORM=xcb and DISPLAY set. Prints what it finds as key=value.
//
//   overlay_probe mode                 the capture mode a live request opens in
//   overlay_probe grab                 a live overlay over a plain window: a grab
//                                      of a region over the toolbar, with and
//                                      without the overlay's own hiding
//   overlay_probe shot FILE POSITION   a live overlay with its toolbar at
//                                      POSITION; the whole screen saved to FILE
//   overlay_probe read FOLDER          two lines of 36 px text read by a
//                                      dialogue box drawn around them and by a
//                                      Free Click whose box cuts 達 in half, on
//                                      the real engine; screens saved to FOLDER
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "capture/click_overlay.h"
#include "capture/overlay_grab.h"
#include "core/config.h"
#include "support/probe_run.h"
#include "ui/theme.h"

namespace sorvane::capture {

class OverlayTestAccess {
public:
    explicit OverlayTestAccess(ClickLookupOverlay& o) : o_(o) {}
    QRect toolbar_rect() { return o_.toolbar_rect(); }
    QPixmap capture_region(const QRect& rect) { return o_.capture_region(rect); }
    QString& live_submode() { return o_.live_submode_; }
    void handle_vn_drag(const QRect& box) { o_.handle_vn_drag(box); }
    void handle_live_click(const QPoint& pos) { o_.handle_live_click(pos); }
    QString status() const { return o_.status_label_->text(); }
    const QList<recognition::OcrLine>& lines() const { return o_.lines_; }
    bool toolbar_shown() {
        return o_.close_btn_->isVisible() && o_.mode_btn_->isVisible() && o_.status_label_->isVisible();
    }

private:
    ClickLookupOverlay& o_;
};

}  // namespace sorvane::capture

namespace {

using sorvane::capture::ClickLookupOverlay;
using sorvane::capture::OverlayTestAccess;
using sorvane::capture::grab_screen_rect;

const QColor kBackground(200, 60, 60);

using sorvane::testing::settle;

bool wait_for(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) settle(20);
    return done();
}

// Pixels that are not the background colour (allowing for the overlay's
// nearly transparent fill).
int foreign_pixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - kBackground.red()) > 6 || std::abs(c.green() - kBackground.green()) > 6 ||
                std::abs(c.blue() - kBackground.blue()) > 6)
                ++count;
        }
    return count;
}

// A plain window over the whole screen, for the overlay to lie over.
QWidget* background(QScreen* screen) {
    auto* w = new QWidget(nullptr, Qt::FramelessWindowHint);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, kBackground);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    // One row short of the screen: openbox stacks a focused undecorated
    // window that covers a whole monitor like a full-screen one.
    w->setGeometry(screen->geometry().adjusted(0, 0, 0, -1));
    w->show();
    // On the screen: the checks below count what is not its colour.
    wait_for([&] {
        return foreign_pixels(sorvane::capture::grab_screen_rect(screen, w->geometry()).toImage()) == 0;
    });
    return w;
}

ClickLookupOverlay* live_overlay(sorvane::core::Config& cfg, const QString& position) {
    cfg.click_lookup_freeze_mode = QStringLiteral("live");
    cfg.click_lookup_toolbar_position = position;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = grab_screen_rect(screen, screen->geometry()).toImage();
    auto* overlay = new ClickLookupOverlay(cfg);
    overlay->show();
    // Exposed is not yet drawn: the compositing manager puts the overlay on
    // the screen in its own time, later still on a busy machine. Drawn once
    // its toolbar's place looks different from before.
    wait_for([&] {
        if (!overlay->windowHandle() || !overlay->windowHandle()->isExposed()) return false;
        const QRect toolbar = OverlayTestAccess(*overlay).toolbar_rect();
        if (toolbar.isEmpty()) return false;
        const QImage now = grab_screen_rect(screen, toolbar).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage was = before.copy(toolbar).convertToFormat(QImage::Format_RGB32);
        if (now.size() != was.size()) return false;
        int changed = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) changed += now.pixel(x, y) != was.pixel(x, y);
        return changed > 1000;
    });
    return overlay;
}

const QString kRain = QStringLiteral("今日は雨が降っています。");
const QString kFilm = QStringLiteral("友達と映画を見に行きました。");

// A white window over the whole screen with two lines of black 36 px text.
QWidget* two_lines(QScreen* screen) {
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(36);
    auto* w = new QLabel(nullptr, Qt::FramelessWindowHint);
    w->setFont(font);
    w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    w->setContentsMargins(200, 200, 0, 0);
    w->setStyleSheet(QStringLiteral("QLabel { background: white; color: black; }"));
    w->setText(kRain + u'\n' + kFilm);
    w->setGeometry(screen->geometry().adjusted(0, 0, 0, -1));
    w->show();
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;
    qputenv("APPDATA", QFile::encodeName(data.path()));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    QScreen* screen = QGuiApplication::primaryScreen();
    sorvane::core::Config cfg;

    if (what == QLatin1String("mode")) {
        cfg.click_lookup_freeze_mode = QStringLiteral("live");
        ClickLookupOverlay overlay(cfg);
        std::printf("freeze_mode=%s\n", qPrintable(overlay.freeze_mode()));
        return 0;
    }
    if (what == QLatin1String("grab")) {
        background(screen);
        ClickLookupOverlay* overlay = live_overlay(cfg, QStringLiteral("top_left"));
        OverlayTestAccess access(*overlay);
        const QRect toolbar = access.toolbar_rect();
        const QRect region(0, 0, toolbar.right() + 40, toolbar.bottom() + 40);
        // The compositing manager draws the toolbar in its own time: a plain
        // grab shows it first, so the check below can see one.
        auto plain_foreign = [&] {
            return foreign_pixels(sorvane::capture::grab_screen_rect(screen, region).toImage());
        };
        auto toolbar_on_screen = [&] {
            QElapsedTimer t;
            t.start();
            int foreign = 0;
            while ((foreign = plain_foreign()) < 1000 && t.elapsed() < 5000) settle(20);
            return foreign;
        };
        std::printf("freeze_mode=%s\nplain_grab_foreign=%d\n", qPrintable(overlay->freeze_mode()), toolbar_on_screen());
        int clean = 0;
        QColor sample;
        for (int i = 0; i < 5; ++i) {
            toolbar_on_screen();
            const QImage hidden = access.capture_region(region).toImage();
            if (foreign_pixels(hidden) == 0) ++clean;
            sample = hidden.pixelColor(4, 4);
        }
        std::printf("clean_region_grabs=%d\nsample=%d,%d,%d\ntoolbar_restored=%d\n", clean, sample.red(),
                    sample.green(), sample.blue(), access.toolbar_shown() ? 1 : 0);
        return 0;
    }
    if (what == QLatin1String("shot") && args.size() == 3) {
        background(screen);
        ClickLookupOverlay* overlay = live_overlay(cfg, args[2]);
        // The compositing manager draws the toolbar in its own time, later
        // still on a busy machine.
        const QRect toolbar = OverlayTestAccess(*overlay).toolbar_rect();
        wait_for([&] { return foreign_pixels(grab_screen_rect(screen, toolbar).toImage()) > 1000; });
        const bool saved = sorvane::capture::grab_screen_rect(screen, screen->geometry()).save(args[1]);
        std::printf("saved=%d\n", saved ? 1 : 0);
        return saved ? 0 : 1;
    }
    if (what == QLatin1String("read") && args.size() == 2) {
        QWidget* page = two_lines(screen);
        // Where the text really is (the label lays its lines out itself),
        // before the overlay draws its frame.
        // Both lines, once the page is on the screen.
        QRect ink;
        QImage seen;
        wait_for([&] {
            seen = sorvane::capture::grab_screen_rect(screen, page->geometry()).toImage();
            ink = QRect();
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    if (qGray(seen.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
            return ink.height() > 60;
        });
        std::printf("ink=%d,%d,%d,%d\n", ink.x(), ink.y(), ink.width(), ink.height());
        ClickLookupOverlay* overlay = live_overlay(cfg, QStringLiteral("top_left"));
        OverlayTestAccess access(*overlay);

        access.live_submode() = sorvane::capture::VN;
        access.handle_vn_drag(QRect(overlay->mapFromGlobal(ink.topLeft()), ink.size()).adjusted(-14, -14, 14, 14));
        // The real engine, on a machine other builds may keep busy.
        wait_for([&] { return access.status().contains(QLatin1String(" words found")); }, 45000);
        settle(300);
        grab_screen_rect(screen, screen->geometry()).save(args[1] + QStringLiteral("/vn_box.png"));
        QStringList read;
        for (const auto& line : access.lines()) read.append(line.text);
        std::printf("vn_status=%s\nvn_lines=%s\n", qPrintable(access.status()), qPrintable(read.join(u'|')));
        overlay->close();
        // Gone from the screen, its box too, before the next one reads it.
        wait_for([&] { return grab_screen_rect(screen, page->geometry()).toImage() == seen; });

        // The second line's glyphs sit where the label put them: 達 is the
        // second glyph of the lower ink row.
        overlay = live_overlay(cfg, QStringLiteral("top_left"));
        OverlayTestAccess click(*overlay);
        click.live_submode() = sorvane::capture::FREE;
        QString picked;
        QObject::connect(overlay, &ClickLookupOverlay::word_selected,
                         [&](const QString& text, const QPoint&, const std::optional<QPixmap>&) { picked = text; });
        const int pitch = 36;  // full-width glyphs
        const QPoint tatsu(ink.left() + pitch + pitch / 2, ink.bottom() - pitch / 2);
        click.handle_live_click(overlay->mapFromGlobal(tatsu + QPoint(170, 0)));
        settle(150);
        grab_screen_rect(screen, screen->geometry()).save(args[1] + QStringLiteral("/free_click_pending.png"));
        wait_for([&] { return !picked.isEmpty(); }, 45000);
        std::printf("click_text=%s\n", qPrintable(picked));
        return 0;
    }
    std::fprintf(stderr, "usage: overlay_probe mode | grab | shot FILE POSITION | read FOLDER\n");
    return 2;
}
