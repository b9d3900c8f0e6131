// Launch of the built program until its "Ready" balloon is on screen, and its
// resident memory once it idles. Runs on a private Xvfb display with trayer as
// the tray; the dashboard is a fake on 127.0.0.1 that answers the profile, so
// the start takes the usual online way.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "support/program_desk.h"
#include "support/private_home.h"

namespace {

struct Setting : sorvane::bench::ProgramDesk {
    bool ready() const { return balloon() != 0; }
};

Setting& setting() {
    static Setting s;
    return s;
}

void stop(QProcess& p) {
    p.kill();
    p.waitForFinished();
}

void BM_LaunchToReady(benchmark::State& state) {
    Setting& s = setting();
    if (!s.desk.error().isEmpty()) {
        state.SkipWithError(s.desk.error().toLatin1().constData());
        return;
    }
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(s.environment());
        QElapsedTimer t;
        t.start();
        p.start(SORVANE2_PROGRAM);
        bool ready = false;
        while (!(ready = s.ready()) && t.elapsed() < 10000 && p.state() != QProcess::NotRunning) QThread::usleep(500);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        stop(p);
        if (!ready) {
            state.SkipWithError("no Ready balloon within 10 s");
            return;
        }
        state.SetIterationTime(seconds);
        while (s.ready()) QThread::msleep(10);  // the balloon goes with its process
    }
}
BENCHMARK(BM_LaunchToReady)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Resident memory three seconds after "Ready".
void BM_IdleMemory(benchmark::State& state) {
    Setting& s = setting();
    if (!s.desk.error().isEmpty()) {
        state.SkipWithError(s.desk.error().toLatin1().constData());
        return;
    }
    double rss_kib = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(s.environment());
        p.start(SORVANE2_PROGRAM);
        QElapsedTimer t;
        t.start();
        while (!s.ready() && t.elapsed() < 10000) QThread::msleep(5);
        QThread::msleep(3000);
        QFile status(QString("/proc/%1/status").arg(p.processId()));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:")) rss_kib = line.mid(6).trimmed().split(' ').first().toDouble();
        stop(p);
        while (s.ready()) QThread::msleep(10);
    }
    state.counters["rss_MiB"] = rss_kib / 1024.0;
}
BENCHMARK(BM_IdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
