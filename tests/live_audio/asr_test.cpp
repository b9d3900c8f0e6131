/*
 * Tests the speech engine against a fake runner: its model cache, idle unloading, decode options,
 * segment filtering and error messages. A test scripts the FakeRunner and the Script shared by its
 * models, calls get_model or one of the transcribe functions, and reads back the loads and options
 * that were recorded. Time is a number the tests move by hand, so idle limits pass without
 * waiting. The runner, the cached models and the clock are process-wide, so the fixture sets them
 * up before each test and clears them afterwards.
 */
#include "live_audio/asr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <latch>
#include <thread>

#include "core/addons.h"
#include "recognition/manga_ocr.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;
using sorvane::core::Config;
using sorvane::testing::error_message_of;
using namespace std::chrono_literals;

namespace {

// Atomic because threads started with std::async may read the clock while the test moves it.
std::atomic<double> fake_now{1000.0};
double fake_clock() { return fake_now.load(); }

// What every model of the fake runner does, shared so tests can script it.
struct Script {
    // Held while a transcription records its options and picks its result, but not while
    // during_transcribe runs.
    std::mutex mutex;
    std::vector<RunnerSegment> segments;
    std::vector<DecodeOptions> options_seen;
    std::function<void()> during_transcribe;
    std::function<void()> failure;  // throws when set
};

class FakeModel : public WhisperModel {
public:
    explicit FakeModel(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    std::vector<RunnerSegment> transcribe(std::span<const float>, const DecodeOptions& options) override {
        // Called before the lock is taken, so a hook that blocks does not hold up other users of
        // the script.
        if (script_->during_transcribe) script_->during_transcribe();
        std::lock_guard lock(script_->mutex);
        // Recorded ahead of the failure, so a call that throws still leaves its options behind.
        script_->options_seen.push_back(options);
        if (script_->failure) script_->failure();
        return script_->segments;
    }

private:
    std::shared_ptr<Script> script_;
};

class FakeRunner : public WhisperRunner {
public:
    // Setting this to false plays a runner that is known but not installed, unlike having no
    // runner at all.
    bool present = true;
    // A size missing here, such as huge, has no repository and so can never count as cached.
    std::map<QString, QString> repositories{{QStringLiteral("small"), QStringLiteral("org/whisper-small")},
                                            {QStringLiteral("base"), QStringLiteral("org/whisper-base")},
                                            {QStringLiteral("medium"), QStringLiteral("org/whisper-medium")}};
    // Handed to every model this runner loads, so a change made after a load also reaches models
    // already in the cache.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::mutex mutex;
    std::vector<ModelLoad> loads;
    std::deque<std::string> failures;  // one per load attempt, "" succeeds
    std::function<void()> during_load;

    bool available() const override { return present; }
    QString name() const override { return QStringLiteral("fake-runner"); }
    std::optional<QString> repository_for(const QString& size) const override {
        const auto it = repositories.find(size);
        if (it == repositories.end()) return std::nullopt;
        return it->second;
    }
    std::shared_ptr<WhisperModel> load(const ModelLoad& request) override {
        // Outside the lock like the transcribe hook: tests sleep or wait in here, and load_count()
        // must stay callable meanwhile.
        if (during_load) during_load();
        std::lock_guard lock(mutex);
        loads.push_back(request);
        // Each attempt uses up one entry, and once the queue is empty every load succeeds. With
        // one message queued, the first load throws and the second returns a model.
        if (!failures.empty()) {
            const std::string failure = failures.front();
            failures.pop_front();
            if (!failure.empty()) throw std::runtime_error(failure);
        }
        return std::make_shared<FakeModel>(script);
    }
    // Takes the lock because loads may be added from other threads.
    int load_count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(loads.size());
    }
};

Config config_for(const QString& size, const QString& device = QStringLiteral("cpu")) {
    Config cfg;
    cfg.live_audio_model_size = size;
    cfg.live_audio_device = device;
    return cfg;
}

// Silence will do, since FakeModel ignores the samples and answers from its script.
const std::vector<float> kAudio(1600, 0.0f);

class Asr : public ::testing::Test {
protected:
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    const QString small = QStringLiteral("small");
    const QString cpu = QStringLiteral("cpu");

    void SetUp() override {
        detail::reset_engine();
        set_whisper_runner(runner);
        fake_now = 1000.0;
        sorvane::recognition::detail::set_monotonic_clock(fake_clock);
    }
    void TearDown() override {
        detail::reset_engine();
        set_whisper_runner(nullptr);
        sorvane::recognition::detail::set_monotonic_clock(nullptr);
        // One test installs a hub factory that refers to its own local temporary folder, so it
        // must not outlive that test.
        sorvane::recognition::model_hubs().reset();
    }
};

TEST_F(Asr, OneModelPerSizeAndDevice) {
    const auto first = detail::get_model(small, cpu);
    EXPECT_EQ(detail::get_model(small, cpu), first);
    // The device is part of the cache key: the same size on cuda is a second model beside the
    // first.
    const auto gpu = detail::get_model(small, QStringLiteral("cuda"));
    EXPECT_NE(gpu, first);
    EXPECT_EQ(detail::get_model(small, cpu), first) << "a second device evicts nothing";
    ASSERT_EQ(runner->load_count(), 2);
    EXPECT_EQ(runner->loads[0].compute_type, QStringLiteral("int8"));
    EXPECT_EQ(runner->loads[1].compute_type, QStringLiteral("float16"));
}

TEST_F(Asr, ConcurrentCallersLoadOnce) {
    // The pause keeps the first load going while the second caller arrives. If the cache were not
    // held during a load, both callers would miss and load_count would be 2.
    runner->during_load = [] { std::this_thread::sleep_for(50ms); };
    auto a = std::async(std::launch::async, [&] { return detail::get_model(small, cpu); });
    auto b = std::async(std::launch::async, [&] { return detail::get_model(small, cpu); });
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(runner->load_count(), 1);
}

TEST_F(Asr, ComputeTypeFollowsDevice) {
    // Only cpu gives int8; an unfamiliar device and an empty name both get float16.
    const struct {
        const char* device;
        const char* type;
    } cases[] = {{"cpu", "int8"}, {"cuda", "float16"}, {"npu", "float16"}, {"", "float16"}};
    for (const auto& c : cases)
        EXPECT_EQ(detail::compute_type_for(QString::fromLatin1(c.device)), QString::fromLatin1(c.type)) << c.device;
}

TEST_F(Asr, MissingRunnerSaysSoAndCachesNothing) {
    runner->present = false;
    EXPECT_FALSE(is_installed());
    EXPECT_EQ(error_message_of<AsrError>([&] { detail::get_model(small, cpu); }),
              QStringLiteral("fake-runner isn't installed yet — install it from Settings > Live Audio."));
    // The check for an installed runner comes first, so load() is never reached.
    EXPECT_EQ(runner->load_count(), 0);

    // This build has no runner of its own.
    set_whisper_runner(nullptr);
    // Without any runner the two queries simply answer false, while transcribing throws a message
    // of its own.
    EXPECT_FALSE(is_installed());
    EXPECT_FALSE(is_model_cached(small));
    EXPECT_EQ(error_message_of<AsrError>([&] { transcribe_segment(kAudio, config_for(small)); }),
              QStringLiteral("Speech recognition is not included in this build."));
}

TEST_F(Asr, FailedLoadIsTriedAgain) {
    runner->failures = {"download interrupted"};
    // Caught by hand rather than through error_message_of, because the nested exception is needed
    // as well as the text.
    try {
        detail::get_model(small, cpu);
        FAIL() << "no error";
    } catch (const AsrError& e) {
        EXPECT_STREQ(e.what(), "Could not load the Whisper model: download interrupted");
        // The runner's failure stays attached.
        EXPECT_THROW(std::rethrow_if_nested(e), std::runtime_error);
    }
    // The failed attempt left nothing in the cache, so the second call goes back to the runner,
    // whose queue is now empty.
    EXPECT_NE(detail::get_model(small, cpu), nullptr);
    EXPECT_EQ(runner->load_count(), 2);
}

TEST_F(Asr, DropsSegmentsRatedAsNoSpeech) {
    // The last number is the no-speech rating, and 0.6 is already too high: 0.59 stays, while 0.6
    // and 0.95 are dropped. Text is trimmed, including the full-width space, but a segment left
    // with no text is kept, so the third one comes back empty.
    runner->script->segments = {
        {QStringLiteral(" \u3000こんにちは\u3000\n"), 0.0, 1.5, -0.2, 0.59},
        {QStringLiteral("雑音"), 1.5, 2.0, -1.0, 0.6},
        {QStringLiteral("\u3000 \t"), 2.0, 2.5, -0.5, 0.1},
        {QStringLiteral("無音"), 2.5, 3.0, -1.0, 0.95},
    };
    const std::vector<TranscriptSegment> expected{
        {QStringLiteral("こんにちは"), 0.0, 1.5, -0.2, 0.59},
        {QString(), 2.0, 2.5, -0.5, 0.1},
    };
    EXPECT_EQ(transcribe_segment(kAudio, config_for(small)), expected);

    // The window profile uses the same limit, and losing every segment gives an empty list rather
    // than an error.
    runner->script->segments = {{QStringLiteral("雑音"), 0.0, 1.0, -1.0, 0.6}};
    EXPECT_TRUE(transcribe_window(kAudio, config_for(small)).empty());
}

TEST_F(Asr, ProfilesPassTheirOptions) {
    // The segment profile leaves the last option unset and the window profile sets it to false.
    // The two compare as different, so swapping one for the other fails the test.
    const struct {
        const char* name;
        std::function<std::vector<TranscriptSegment>(std::span<const float>, const Config&)> call;
        DecodeOptions expected;
    } cases[] = {
        {"segment", transcribe_segment, {QStringLiteral("ja"), QStringLiteral("transcribe"), 5, 5, true, std::nullopt}},
        {"window", transcribe_window, {QStringLiteral("ja"), QStringLiteral("transcribe"), 1, 1, false, false}},
    };
    for (const auto& c : cases) {
        // Both cases write to the same script, so without this the second would find two entries.
        runner->script->options_seen.clear();
        c.call(kAudio, config_for(small));
        ASSERT_EQ(runner->script->options_seen.size(), 1u) << c.name;
        EXPECT_EQ(runner->script->options_seen[0], c.expected) << c.name;
    }
}

TEST_F(Asr, EachTranscriptionReadsTheSettings) {
    transcribe_segment(kAudio, config_for(small));
    transcribe_segment(kAudio, config_for(QStringLiteral("base")));
    // Back to the first size, which must come from the cache: three calls, two loads.
    transcribe_segment(kAudio, config_for(small));
    ASSERT_EQ(runner->load_count(), 2) << "the old size stays cached";
    EXPECT_EQ(runner->loads[1].size, QStringLiteral("base"));
}

TEST_F(Asr, TranscriptionFailures) {
    // A runner's exception gets a prefix, an AsrError passes through unchanged so it is not
    // explained twice, and a thrown int, which has no message, becomes "unknown error".
    const struct {
        const char* name;
        std::function<void()> failure;
        const char* message;
    } cases[] = {
        {"runner error", [] { throw std::runtime_error("bad audio"); }, "Transcription failed: bad audio"},
        {"engine error", [] { throw AsrError("already explained"); }, "already explained"},
        {"not an exception", [] { throw 42; }, "Transcription failed: unknown error"},
    };
    for (const auto& c : cases) {
        runner->script->failure = c.failure;
        EXPECT_EQ(error_message_of<AsrError>([&] { transcribe_window(kAudio, config_for(small)); }),
                  QString::fromUtf8(c.message))
            << c.name;
    }
    // Every failure gave its in-use count back: the idle check may drop it.
    fake_now = fake_now + 100.0;
    unload_idle(60.0);
    detail::get_model(small, cpu);
    EXPECT_EQ(runner->load_count(), 2);
}

TEST_F(Asr, IdleModelsAreDroppedAtTheLimit) {
    detail::get_model(small, cpu);  // used at 1000
    fake_now = 1059.5;
    // Idle for 59.5 seconds, just under the limit, so the model stays.
    unload_idle(60.0);
    detail::get_model(small, cpu);  // still cached; used again at 1059.5
    EXPECT_EQ(runner->load_count(), 1);

    fake_now = 1119.5;  // exactly 60 s later
    // Idle time runs from the last get_model at 1059.5, not from the load at 1000. 1119.5 - 1059.5
    // is exactly 60, and reaching the limit is enough to be dropped.
    unload_idle(60.0);
    detail::get_model(small, cpu);
    EXPECT_EQ(runner->load_count(), 2);
}

TEST_F(Asr, RunningTranscriptionKeepsItsModel) {
    std::latch started(1), release(1);
    runner->script->during_transcribe = [&] {
        started.count_down();
        release.wait();
    };
    auto transcription = std::async(std::launch::async, [&] { return transcribe_segment(kAudio, config_for(small)); });
    // Time moves only once the model is inside transcribe, so the in-use count is what the idle
    // check meets.
    started.wait();
    fake_now = fake_now + 10'000.0;
    unload_idle(60.0);
    release.count_down();
    transcription.get();
    // The hook refers to the latches above, which end with this test.
    runner->script->during_transcribe = nullptr;
    detail::get_model(small, cpu);
    EXPECT_EQ(runner->load_count(), 1);
}

TEST_F(Asr, IdleCheckSkipsWhileALoadHoldsTheCache) {
    detail::get_model(QStringLiteral("base"), cpu);  // old enough to drop
    fake_now = fake_now + 10'000.0;
    std::latch loading(1), release(1);
    // Holds the load of small open, and the cache with it, until release is counted down.
    runner->during_load = [&] {
        loading.count_down();
        release.wait();
    };
    auto load = std::async(std::launch::async, [&] { return detail::get_model(small, cpu); });
    loading.wait();
    // On its own thread with a time limit, so an idle check that waits for the cache is reported
    // instead of hanging the test. The expectation does not stop the test either: release must
    // still be counted down for both threads to finish.
    auto check = std::async(std::launch::async, [] { unload_idle(60.0); });
    EXPECT_EQ(check.wait_for(5s), std::future_status::ready) << "the idle check waited for the load";
    release.count_down();
    load.get();
    // The loading latch is already at zero and must not be counted down again, which a reload of
    // base would do.
    runner->during_load = nullptr;
    detail::get_model(QStringLiteral("base"), cpu);
    // The loads are base and small; a third would mean the idle check had dropped base.
    EXPECT_EQ(runner->load_count(), 2) << "the skipped cycle dropped nothing";
}

TEST_F(Asr, ModelCachedAsksTheHubOnDisk) {
    QTemporaryDir cache;
    sorvane::recognition::model_hubs().replace(
        [&] { return sorvane::recognition::make_file_model_hub(cache.path(), /*offline=*/false); });
    // Lays out one repository as the hub cache does: refs/main holds the revision, which names the
    // folder under snapshots. An assertion in here leaves only the lambda, not the test.
    const auto put = [&](const QString& repo_folder, const QString& file) {
        const QDir repo(cache.filePath(repo_folder));
        QDir().mkpath(repo.filePath(QStringLiteral("refs")));
        QFile ref(repo.filePath(QStringLiteral("refs/main")));
        ASSERT_TRUE(ref.open(QIODevice::WriteOnly));
        ref.write("rev1");
        ref.close();
        QDir().mkpath(QFileInfo(repo.filePath(file)).path());
        QFile f(repo.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("weights");
    };
    put(QStringLiteral("models--org--whisper-small"), QStringLiteral("snapshots/rev1/model.bin"));
    // The file exists on disk, but under .no_exist, where the hub notes files a repository lacks,
    // so base must not count as cached.
    put(QStringLiteral("models--org--whisper-base"), QStringLiteral(".no_exist/rev1/model.bin"));

    // Beyond those two, medium has a repository but no folder on disk, and huge has no repository
    // at all.
    const struct {
        const char* size;
        bool cached;
    } cases[] = {{"small", true}, {"base", false}, {"medium", false}, {"huge", false}};
    for (const auto& c : cases) EXPECT_EQ(is_model_cached(QString::fromLatin1(c.size)), c.cached) << c.size;
    EXPECT_EQ(runner->load_count(), 0);

    // The weights for small are still on disk, but without an installed runner the answer is no.
    runner->present = false;
    EXPECT_FALSE(is_model_cached(small));
}

TEST_F(Asr, CudaLibrariesAreSearchedOncePerProcess) {
    const QDir nvidia(QDir(sorvane::core::prefix_dir(QString::fromLatin1(sorvane::core::GPU)))
                          .filePath(QStringLiteral("lib/python3.11/site-packages/nvidia")));
    const auto make_tree = [&] {
        // cufft is laid out as well but not expected below: only cublas and cudnn are passed to
        // the runner.
        for (const char* lib : {"cublas/lib", "cudnn/lib", "cufft/lib"}) nvidia.mkpath(QString::fromLatin1(lib));
    };

    make_tree();
    detail::get_model(small, cpu);
    detail::get_model(small, QStringLiteral("cuda"));
    // canonicalFilePath gives an empty string for a path that does not exist, so this has to come
    // after make_tree().
    const QStringList expected{QFileInfo(nvidia.filePath(QStringLiteral("cublas/lib"))).canonicalFilePath(),
                               QFileInfo(nvidia.filePath(QStringLiteral("cudnn/lib"))).canonicalFilePath()};
    // The folders were already there for this load, but cpu is given none.
    EXPECT_TRUE(runner->loads[0].library_dirs.isEmpty());
    EXPECT_EQ(runner->loads[1].library_dirs, expected);

    // A first search that finds nothing is not repeated either.
    detail::reset_engine();
    QDir(nvidia).removeRecursively();
    // The reset forgot both the models and the earlier search, so this loads small again and
    // searches a tree that is gone.
    detail::get_model(small, QStringLiteral("cuda"));
    make_tree();
    detail::get_model(QStringLiteral("base"), QStringLiteral("cuda"));
    EXPECT_TRUE(runner->loads[2].library_dirs.isEmpty());
    // The folders were back before this load, yet it still gets the empty result of the search
    // before it.
    EXPECT_TRUE(runner->loads[3].library_dirs.isEmpty());
}

}  // namespace
