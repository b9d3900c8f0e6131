/*
 * These tests drive the preload workers and unload_idle() against fake runners, so no real model
 * is loaded. A fake clock decides how long a model has been idle, and the manga and Paddle caches
 * are process-wide state that the fixture empties before and after each test. The usual path is to
 * fill the caches at chosen times, move the clock, call unload_idle() and compare loaded() with
 * the names that should remain. Tests that need a busy cache have a second thread hold its mutex
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/errorlog.h"
#include "recognition/manga_ocr.h"
#include "recognition/ocr.h"
#include "recognition/paddle_ocr.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

using namespace sorvane::recognition;

namespace {

// Atomic because the workers read the clock on their own threads while the test sets it. Time
// stands still until a test assigns a new value.
std::atomic<double> fake_now{0.0};
double fake_clock() { return fake_now.load(); }

class NullModel : public MangaOcrModel {
public:
    QString read(const QImage&) override { return {}; }
};

class MangaRunner : public MangaOcrRunner {
public:
    int loads = 0;
    std::shared_ptr<MangaOcrModel> create(ModelHub&) override {
        ++loads;
        return std::make_shared<NullModel>();
    }
};

class NullEngine : public PaddleOcrEngine {
public:
    QList<PaddleResult> predict(const QImage&, bool) override { return {}; }
};

// Settings are recorded before the scripted failure is thrown, so created also counts attempts
// that failed.
class PaddleRunner : public PaddleOcrRunner {
public:
    QList<PaddleEngineSettings> created;
    std::string failure;
    std::shared_ptr<PaddleOcrEngine> create(const PaddleEngineSettings& settings) override {
        created.append(settings);
        if (!failure.empty()) throw std::runtime_error(failure);
        return std::make_shared<NullEngine>();
    }
};

// Holds a lock on another thread until it goes out of scope.
class LockHolder {
public:
    // The constructor returns only once the other thread owns the mutex, so code after it is sure
    // to find the lock busy. A separate thread is needed because a std::mutex must not be
    // try-locked by the thread that already holds it.
    explicit LockHolder(std::mutex& mutex) {
        std::promise<void> locked;
        std::future<void> is_locked = locked.get_future();
        thread_ = std::thread([&mutex, &locked, this] {
            std::lock_guard lock(mutex);
            locked.set_value();
            release_.get_future().wait();
        });
        is_locked.wait();
    }
    // The thread must be released before the join, or the join would wait forever.
    ~LockHolder() {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

// A log that cannot be opened reads as an empty string, so a missing log and an empty one compare
// equal.
QString read_log() {
    QFile f(sorvane::core::error_log_path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it.
void run(QThread& worker) {
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));
}

class Preload : public ::testing::Test {
protected:
    QTemporaryDir hub_dir;
    std::shared_ptr<MangaRunner> manga_runner = std::make_shared<MangaRunner>();
    std::shared_ptr<PaddleRunner> paddle_runner = std::make_shared<PaddleRunner>();

    void SetUp() override {
        reset();
        fake_now = 0.0;
        detail::set_monotonic_clock(&fake_clock);
        model_hubs().replace([this] { return make_file_model_hub(hub_dir.path()); });
        manga_ocr_runners().replace([this] { return manga_runner; });
        // A pause that returns at once keeps a load that asks to wait from costing real time.
        set_manga_load_pause([](std::chrono::milliseconds) {});
        paddle_ocr_runners().replace([this] { return paddle_runner; });
    }
    // The factories capture the fixture's this pointer, so they have to be removed before the
    // fixture is destroyed.
    void TearDown() override {
        reset();
        detail::set_monotonic_clock(nullptr);
        model_hubs().reset();
        manga_ocr_runners().reset();
        set_manga_load_pause({});
        paddle_ocr_runners().reset();
    }
    // The inner block frees the manga lock before the Paddle lock is taken, so the two are not
    // held together here.
    static void reset() {
        {
            detail::MangaOcrState& s = detail::manga_ocr_state();
            std::lock_guard lock(s.lock);
            s.set_instance(nullptr);
            s.in_use = 0;
            s.last_used_at = 0.0;
        }
        detail::PaddleOcrState& p = detail::paddle_ocr_state();
        std::lock_guard lock(p.lock);
        p.clear();
    }

    // Caches the manga model and both Paddle presets, each handed out at
    // the given time.
    static void load_all(double manga_at, double paddle_at, double fast_at) {
        fake_now = manga_at;
        detail::get_manga_ocr();
        detail::PaddleOcrState& p = detail::paddle_ocr_state();
        // get_paddle_ocr() is called with the state's lock already held, whereas get_manga_ocr()
        // above is called without it.
        std::lock_guard lock(p.lock);
        fake_now = paddle_at;
        detail::get_paddle_ocr(PADDLE);
        fake_now = fast_at;
        detail::get_paddle_ocr(PADDLE_FAST);
    }
    static QString loaded() {
        QStringList names;
        if (is_manga_ready()) names << "manga";
        if (is_paddle_ready(PADDLE)) names << "paddle";
        if (is_paddle_ready(PADDLE_FAST)) names << "paddle_fast";
        return names.join(' ');
    }
};

}  // namespace

TEST_F(Preload, WorkersFillTheCachesOrEndQuietly) {
    MangaOcrPreloadWorker manga;
    PaddleOcrPreloadWorker paddle;
    run(manga);
    run(paddle);
    EXPECT_EQ(loaded(), QString("manga paddle"));  // the fast preset is never preloaded
    EXPECT_EQ(paddle_runner->created.size(), 1);

    // Preloading what is cached only renews its time.
    fake_now = 50.0;
    MangaOcrPreloadWorker manga_again;
    run(manga_again);
    EXPECT_EQ(manga_runner->loads, 1);
    EXPECT_EQ(detail::manga_ocr_state().last_used_at, 50.0);

    // Without the runner or the add-on: no message, no log, nothing cached.
    reset();
    // The caches were emptied first, otherwise loaded() would still name the models from the first
    // round.
    manga_ocr_runners().reset();
    paddle_ocr_runners().reset();
    MangaOcrPreloadWorker no_manga;
    PaddleOcrPreloadWorker no_paddle;
    run(no_manga);
    run(no_paddle);
    EXPECT_EQ(loaded(), QString(""));
    EXPECT_EQ(read_log(), QString());

    // Any other failure goes to the error log.
    paddle_ocr_runners().replace([this] { return paddle_runner; });
    paddle_runner->failure = "model files are damaged";
    PaddleOcrPreloadWorker broken;
    run(broken);
    EXPECT_EQ(loaded(), QString(""));
    EXPECT_TRUE(read_log().contains("model files are damaged"));
    // After the failed load the lock must be free again, or this attempt would not get it.
    std::unique_lock lock(detail::paddle_ocr_state().lock, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(Preload, UnloadIdleDropsWhatReachedTheLimit) {
    constexpr double kLimit = 15 * 60;
    struct Case {
        const char* name;
        double manga_at, paddle_at, fast_at;
        double now;
        double limit;
        int manga_in_use;
        QString left;
    };
    // The limit is 900 seconds and the comparison includes it: a model used at 100 goes at 1000
    // (idle 900) but stays at 999.999. In the third case the accurate preset was used at 0 and is
    // 1200 seconds idle, while the other two were used at 1140 and are only 60 seconds idle.
    const Case cases[] = {
        {"exactly the limit drops", 100, 100, 100, 100 + kLimit, kLimit, 0, ""},
        {"just under the limit keeps", 100, 100, 100, 100 + kLimit - 0.001, kLimit, 0, "manga paddle paddle_fast"},
        {"each preset by its own time", 1200 - 60, 1200 - 20 * 60, 1200 - 60, 1200, kLimit, 0, "manga paddle_fast"},
        {"a recognition in progress keeps the manga model", 0, 0, 0, 1e6, kLimit, 1, "manga"},
        {"limit 0 drops all that is free", 5, 5, 5, 5, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        load_all(c.manga_at, c.paddle_at, c.fast_at);
        // This has to follow reset(), which sets the counter back to zero.
        detail::manga_ocr_state().in_use = c.manga_in_use;
        fake_now = c.now;
        unload_idle(c.limit);
        EXPECT_EQ(loaded(), c.left);
        // A dropped preset loses its time; a kept one keeps it.
        detail::PaddleOcrState& p = detail::paddle_ocr_state();
        EXPECT_EQ(p.last_used_at.contains(PADDLE), is_paddle_ready(PADDLE));
        EXPECT_EQ(p.last_used_at.contains(PADDLE_FAST), is_paddle_ready(PADDLE_FAST));
        if (is_paddle_ready(PADDLE_FAST)) {
            EXPECT_EQ(*p.last_used_at.find(PADDLE_FAST), c.fast_at);
        }
        // The manga model's time stays either way.
        EXPECT_EQ(detail::manga_ocr_state().last_used_at, c.manga_at);
    }

    // The next use loads a dropped model again.
    detail::manga_ocr_state().in_use = 0;
    unload_idle(0);
    EXPECT_EQ(loaded(), QString(""));
    const int manga_loads = manga_runner->loads;
    const qsizetype paddle_loads = paddle_runner->created.size();
    EXPECT_TRUE(detail::scan_lines_paddle(QImage(4, 4, QImage::Format_RGB888)).isEmpty());
    detail::get_manga_ocr();
    EXPECT_EQ(loaded(), QString("manga paddle"));
    EXPECT_EQ(manga_runner->loads, manga_loads + 1);
    EXPECT_EQ(paddle_runner->created.size(), paddle_loads + 1);
}

TEST_F(Preload, UnloadIdleSkipsOnlyTheCacheWhoseLockIsBusy) {
    load_all(0, 0, 0);
    fake_now = 1e6;
    {
        // The inner block ends the hold before reset() below, which locks the same mutex and would
        // otherwise wait forever.
        LockHolder loading(detail::manga_ocr_state().lock);
        unload_idle(60);
    }
    EXPECT_EQ(loaded(), QString("manga"));

    reset();
    load_all(0, 0, 0);
    fake_now = 1e6;
    {
        LockHolder scanning(detail::paddle_ocr_state().lock);
        unload_idle(60);
    }
    EXPECT_EQ(loaded(), QString("paddle paddle_fast"));

    // With both free, the next call catches up.
    unload_idle(60);
    EXPECT_EQ(loaded(), QString(""));
}
