#pragma once

// The capture overlay benchmarks' screen: a private 1920x1080 Xvfb display
// with openbox, a themed QApplication on it, and a window below the overlay
// that fills the screen, with the Japanese font registered.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "support/private_home.h"
#include "support/x11_desk.h"
#include "ui/theme.h"

namespace sorvane::bench {

inline void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the registered benchmarks with `Background` (a QWidget made without
// arguments) shown below; `shown` hears of it before the first benchmark.
// A live overlay needs the compositing manager.
template <class Background, class Shown>
int run_on_overlay_desk(int& argc, char** argv, Shown shown, bool compositor = false) {
    const sorvane::testing::PrivateHome home;
    sorvane::testing::X11Desk desk({.window_manager = true, .compositor = compositor, .screen = QSize(1920, 1080)});
    if (!desk.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(desk.error()));
        return 1;
    }
    qputenv("DISPLAY", desk.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    // Before any window shows: registered later, the window below never
    // came up on this desk.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));

    Background background;
    // Short of the whole screen, or openbox stacks it like a full-screen window.
    background.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -1));
    background.show();
    // A grab before it is mapped is black.
    QElapsedTimer mapped;
    mapped.start();
    while (!(background.windowHandle() && background.windowHandle()->isExposed()) && mapped.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    shown(background);
    settle(300);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}

}  // namespace sorvane::bench
