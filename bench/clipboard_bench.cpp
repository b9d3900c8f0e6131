// From another program's copy of a Japanese sentence (xclip taking the X11
// clipboard) to the lookup popup mapped on screen, in the built program on a
// private Xvfb display with trayer as the tray. The time includes the fixed
// 150 ms read delay after the change signal, the breakdown of the sentence
// over the dictionary data in the source tree, and the warning balloon that
// a missing DeepL key brings (no key: nothing goes out to a translator).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "support/program_desk.h"

namespace {

struct Setting : sorvane::bench::ProgramDesk {
    QProcess program;

    ~Setting() {
        program.kill();
        program.waitForFinished();
    }

    bool copy(const QByteArray& text) const {
        QProcess xclip;
        xclip.setProcessEnvironment(environment());
        xclip.start(QStandardPaths::findExecutable("xclip"), {"-selection", "clipboard"});
        if (!xclip.waitForStarted()) return false;
        xclip.write(text);
        xclip.closeWriteChannel();
        return xclip.waitForFinished();
    }
};

void BM_CopyToPopup(benchmark::State& state) {
    Setting s;
    if (!s.desk.error().isEmpty()) {
        state.SkipWithError(s.desk.error().toLatin1().constData());
        return;
    }
    if (QStandardPaths::findExecutable("xclip").isEmpty()) {
        state.SkipWithError("xclip is needed");
        return;
    }
    s.program.setProcessEnvironment(s.environment());
    s.program.start(SORVANE2_PROGRAM);
    QElapsedTimer wait;
    wait.start();
    while (s.balloon() == 0 && wait.elapsed() < 10000) QThread::msleep(5);
    if (s.balloon() == 0) {
        state.SkipWithError("no Ready balloon within 10 s");
        return;
    }
    const QByteArray sentence = QString::fromUtf8("友達がプレゼントをくれた。").toUtf8();
    for (auto _ : state) {
        // Change signals closer than half a second apart are ignored.
        QThread::msleep(600);
        QElapsedTimer t;
        t.start();
        if (!s.copy(sentence)) {
            state.SkipWithError("xclip failed");
            return;
        }
        quint32 popup = 0;
        while ((popup = s.popup()) == 0 && t.elapsed() < 5000) QThread::usleep(500);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (popup == 0) {
            state.SkipWithError("no popup within 5 s");
            return;
        }
        state.SetIterationTime(seconds);
        s.desk.close_window(popup);
        while (s.popup() != 0) QThread::msleep(5);
    }
}
BENCHMARK(BM_CopyToPopup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
