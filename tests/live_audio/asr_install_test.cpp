// Installing the speech engine with a fake installer script, and warming a
// model in the background.
#include <gtest/gtest.h>

#include <QDir>
#include <mutex>

#include "core/addons.h"
#include "core/errorlog.h"
#include "live_audio/asr.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;
namespace core = sorvane::core;

namespace {

// Hears nothing in any audio: these tests look only at how models are loaded.
class EmptyModel : public WhisperModel {
public:
    std::vector<RunnerSegment> transcribe(std::span<const float>, const DecodeOptions&) override { return {}; }
};

// Loads every model at once and keeps what it was asked.
class RecordingRunner : public WhisperRunner {
public:
    // Guards loads, which workers append to from their own threads. The tests read it without the
    // lock, but only after joining the worker.
    std::mutex mutex;
    std::vector<ModelLoad> loads;
    bool fail = false;
    bool available() const override { return true; }
    QString name() const override { return QStringLiteral("fake-runner"); }
    std::optional<QString> repository_for(const QString& size) const override { return "org/whisper-" + size; }
    std::shared_ptr<WhisperModel> load(const ModelLoad& request) override {
        std::lock_guard lock(mutex);
        // Recorded before the failure is thrown, so a failed attempt counts as a load too.
        loads.push_back(request);
        if (fail) throw std::runtime_error("download interrupted");
        return std::make_shared<EmptyModel>();
    }
};

// What one install did: its signals in the order they came, the packages the installer was handed,
// and whether it was asked for a command at all.
struct InstallRun {
    QStringList events;
    QStringList packages;
    bool started = false;
};

InstallRun run_install(const QString& script, bool gpu = false) {
    // Shared because the installer lambda captures by value: its copy of the pointer still leads
    // to the run that is returned below.
    auto run = std::make_shared<InstallRun>();
    detail::set_live_audio_installer({[=](const QStringList& packages) {
        run->packages = packages;
        run->started = true;
        // After "sh -c script" the next argument becomes $0 and the packages $1 onwards, so they
        // reach the script as arguments and are not run.
        return QStringList{"/bin/sh", "-c", script, "installer"} + packages;
    }});
    LiveAudioInstallWorker worker(gpu);
    // Direct connections run the lambda in the emitting thread as the signal is sent, so no event
    // loop is needed to deliver it.
    QObject::connect(
        &worker, &LiveAudioInstallWorker::progress, &worker, [&](const QString& line) { run->events << "progress:" + line; },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &LiveAudioInstallWorker::done, &worker,
        [&] { run->events << QStringLiteral("done gpu=%1").arg(is_gpu_installed()); }, Qt::DirectConnection);
    QObject::connect(
        &worker, &LiveAudioInstallWorker::failed, &worker, [&](const QString& r) { run->events << "failed:" + r; },
        Qt::DirectConnection);
    worker.start();
    EXPECT_TRUE(sorvane::testing::joined(worker));
    // The installer is process-wide; left in place, this script would serve the next worker as
    // well.
    detail::set_live_audio_installer({});
    return *run;
}

class AsrInstall : public ::testing::Test {
protected:
    void SetUp() override {
        set_whisper_runner(runner);
        // Drops models cached by an earlier test, which would otherwise be returned without
        // reaching this runner.
        detail::reset_engine();
    }
    void TearDown() override {
        set_whisper_runner(nullptr);
        detail::reset_engine();
    }
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
};

TEST_F(AsrInstall, OutputLinesAndTheOutcome) {
    // Forty lines with blank ones between them, then exit code 1.
    InstallRun run = run_install("for i in $(seq 1 40); do echo \"line $i  \"; echo; echo '   '; done; exit 1");
    EXPECT_EQ(run.packages, LIVE_AUDIO_PACKAGES);
    // Forty progress lines and one failure: the empty lines and the ones holding only spaces give
    // no event.
    ASSERT_EQ(run.events.size(), 41);
    QStringList last;
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(run.events[i - 1], QStringLiteral("progress:line %1").arg(i));
        if (i > 25) last << QStringLiteral("line %1").arg(i);
    }
    EXPECT_EQ(run.events.last(), "failed:" + last.join('\n'));

    // With no output to quote, the message falls back to the exit code. The run after it shows
    // that the exit code decides the outcome, not a line that starts with ERROR.
    EXPECT_EQ(run_install("exit 2").events, QStringList({"failed:pip exited with code 2"}));
    EXPECT_EQ(run_install("echo ERROR: not really; exit 0").events,
              QStringList({"progress:ERROR: not really", "done gpu=0"}));
}

TEST_F(AsrInstall, TheGpuAddOnIsLoadedFromOnceItIsInstalled) {
    // Every package pinned to one version.
    for (const QString& p : LIVE_AUDIO_PACKAGES + GPU_PACKAGES) EXPECT_TRUE(p.contains("==")) << p.toStdString();

    // This load finds no libraries, and a search that found nothing is normally not repeated, so
    // the install has to make the engine look again. The later load asks for another size because
    // small is now cached and would not reach the runner.
    detail::get_model("small", "cuda");
    EXPECT_FALSE(is_gpu_installed());
    // The installer lays out the libraries as the package installer would.
    const QString site = QDir(core::prefix_dir(core::GPU)).filePath("lib/python3.11/site-packages/nvidia");
    const InstallRun run = run_install(QStringLiteral("mkdir -p '%1/cublas/lib' '%1/cudnn/lib'; exit 0").arg(site), true);
    EXPECT_EQ(run.packages, GPU_PACKAGES);
    EXPECT_EQ(run.events, QStringList({"done gpu=1"}));
    // The next CUDA load finds them without a restart.
    detail::get_model("base", "cuda");
    ASSERT_EQ(runner->loads.size(), 2u);
    EXPECT_TRUE(runner->loads[0].library_dirs.isEmpty());
    EXPECT_EQ(runner->loads[1].library_dirs.size(), 2);
}

TEST_F(AsrInstall, WithoutASpeechEngineNothingIsStarted) {
    set_whisper_runner(nullptr);
    for (bool gpu : {false, true}) {
        const InstallRun run = run_install("echo started; exit 0", gpu);
        // The refusal comes before the installer is even asked for its command.
        EXPECT_FALSE(run.started);
        ASSERT_EQ(run.events.size(), 1);
        EXPECT_TRUE(run.events[0].startsWith("failed:")) << run.events[0].toStdString();
        EXPECT_TRUE(run.events[0].endsWith("is not included in this build.")) << run.events[0].toStdString();
    }
}

TEST_F(AsrInstall, PreloadWarmsTheModelQuietly) {
    LiveAudioPreloadWorker first("small", "cpu");
    first.start();
    ASSERT_TRUE(sorvane::testing::joined(first));
    LiveAudioPreloadWorker again("small", "cpu");
    again.start();
    ASSERT_TRUE(sorvane::testing::joined(again));
    EXPECT_EQ(runner->loads.size(), 1u);  // cached by the first

    // A model that cannot load ends the thread without a trace.
    runner->fail = true;
    // A size not loaded so far, so the cache cannot answer and the load really fails.
    LiveAudioPreloadWorker failing("medium", "cpu");
    failing.start();
    ASSERT_TRUE(sorvane::testing::joined(failing));
    EXPECT_FALSE(QFile::exists(core::error_log_path()));
}

}  // namespace
