/*
 * Follows the shared manga OCR model through its life: checking the cache on disk, loading with
 * one retry, counting its users and scanning a page. Fakes for hub, runner and model are installed
 * through replaceable factories, but the hub works on a real temporary folder, so files and links
 * are handled for real. The model sits in one global state guarded by a lock; the fixture
 * therefore unloads it before and after each test and restores the factories. The scan tests add a
 * scripted detector session and take their expected boxes from detect_blocks.
 */
#include "recognition/manga_ocr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

#include "recognition/manga_detector.h"
#include "recognition/ocr.h"

using namespace sorvane::recognition;
using namespace std::chrono_literals;

namespace {

const QString kRepoFolder = QStringLiteral("models--kha-white--manga-ocr-base");

// The hub on disk, counting what the loading asks of it.
class CountingHub : public ModelHub {
public:
    explicit CountingHub(const QString& dir) : inner_(make_file_model_hub(dir)) {}

    int lookups = 0;
    bool lookup_throws = false;

    CacheAnswer try_to_load_from_cache(const QString& repo, const QString& file) override {
        // Counted even if the lookup then throws. A check of a complete cache takes one lookup per
        // required file, so this number tells whether a check took place.
        ++lookups;
        if (lookup_throws) throw std::runtime_error("cache unreadable");
        return inner_->try_to_load_from_cache(repo, file);
    }
    bool disable_symlinks() const override { return inner_->disable_symlinks(); }
    void set_disable_symlinks(bool v) override { inner_->set_disable_symlinks(v); }
    bool offline() const override { return inner_->offline(); }
    void set_offline(bool v) override { inner_->set_offline(v); }
    QString cache_dir() const override { return inner_->cache_dir(); }

private:
    std::shared_ptr<ModelHub> inner_;
};

// A model whose answers are scripted in call order: a text, or an error.
class FakeModel : public MangaOcrModel {
public:
    struct Answer {
        QString text;
        enum { Text, OcrFailure, OtherFailure } kind = Text;
    };
    std::mutex mutex;
    std::deque<Answer> answers;
    QList<QSize> sizes;
    std::function<void()> during_read;

    QString read(const QImage& image) override {
        // Runs before the mutex is taken, so two threads can wait in the hook at once. Under the
        // mutex the second would be kept out while the first waits.
        if (during_read) during_read();
        std::lock_guard lock(mutex);
        sizes.append(image.size());
        // A script that has run out reads as empty text, not as an error.
        if (answers.empty()) return {};
        const Answer a = answers.front();
        answers.pop_front();
        if (a.kind == Answer::OcrFailure) throw OcrError("unreadable line");
        if (a.kind == Answer::OtherFailure) throw std::runtime_error("model broke");
        return a.text;
    }
};

// A runner whose creation attempts fail with the scripted texts ("" succeeds).
class FakeRunner : public MangaOcrRunner {
public:
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::deque<std::string> failures;
    std::vector<bool> offline_at_create;
    std::vector<bool> symlinks_disabled_at_create;
    std::function<void()> during_create;

    std::shared_ptr<MangaOcrModel> create(ModelHub& hub) override {
        // The flags are noted before anything can throw, so a failed attempt leaves an entry too
        // and the vector's size counts attempts.
        offline_at_create.push_back(hub.offline());
        symlinks_disabled_at_create.push_back(hub.disable_symlinks());
        if (during_create) during_create();
        if (!failures.empty()) {
            const std::string failure = failures.front();
            failures.pop_front();
            // An empty text falls through to the return, which lets a script place a success after
            // a failure.
            if (!failure.empty()) throw std::runtime_error(failure);
        }
        return model;
    }
};

// ASSERT_TRUE needs a void function, and a failed open ends only this helper, not the test that
// called it.
void write_file(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

QString ocr_message(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const OcrError& e) {
        return e.message();
    }
    return QStringLiteral("no OcrError");
}

class MangaOcr : public ::testing::Test {
protected:
    QTemporaryDir cache;
    // Built from cache, so it has to stay declared after it.
    std::shared_ptr<CountingHub> hub = std::make_shared<CountingHub>(cache.path());
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::vector<std::chrono::milliseconds> pauses;

    QString repo() const { return QDir(cache.path()).filePath(kRepoFolder); }

    // A cached revision holding `files`; returns the snapshot folder.
    QString cache_files(const QStringList& files) {
        // The hub reads the revision name from refs/main and then looks in the snapshot folder of
        // that name, so the line break at the end must not become part of it.
        write_file(repo() + QStringLiteral("/refs/main"), "abc123\n");
        const QString snapshot = repo() + QStringLiteral("/snapshots/abc123");
        QDir().mkpath(snapshot);
        for (const QString& f : files) write_file(snapshot + QLatin1Char('/') + f);
        return snapshot;
    }

    void SetUp() override {
        // Comes first because the model outlives a test: one left loaded would be returned without
        // the fakes being asked.
        reset_model();
        model_hubs().replace([this] { return hub; });
        manga_ocr_runners().replace([this] { return runner; });
        // Pauses are noted instead of slept, which keeps the retry tests fast and lets them check
        // the length.
        set_manga_load_pause([this](std::chrono::milliseconds ms) { pauses.push_back(ms); });
    }
    // The factories and the pause hook capture this, so they have to go before the fixture does.
    // The detector override is undone here for MangaScan, which has no TearDown of its own.
    void TearDown() override {
        reset_model();
        model_hubs().reset();
        manga_ocr_runners().reset();
        set_manga_load_pause({});
        detail::override_detector({}, {});
    }
    static void reset_model() {
        detail::MangaOcrState& s = detail::manga_ocr_state();
        std::lock_guard lock(s.lock);
        s.set_instance(nullptr);
        s.in_use = 0;
        s.last_used_at = 0.0;
    }
    // Takes the state's lock, so a call during a load would wait until the load ends. The same
    // goes for in_use().
    static double last_used() {
        detail::MangaOcrState& s = detail::manga_ocr_state();
        std::lock_guard lock(s.lock);
        return s.last_used_at;
    }
    static int in_use() {
        detail::MangaOcrState& s = detail::manga_ocr_state();
        std::lock_guard lock(s.lock);
        return s.in_use;
    }
};

}  // namespace

// The runner is looked for before the hub is touched, so a build without one leaves no lookup, no
// changed flag and no counted user.
TEST_F(MangaOcr, MissingRunnerChangesNothing) {
    manga_ocr_runners().reset();  // this system has none
    try {
        detail::get_manga_ocr();
        FAIL() << "no error";
    } catch (const OcrError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Manga OCR is not included in this build."));
        // Throws only if a cause is attached, so this checks both its presence and its type.
        EXPECT_THROW(std::rethrow_if_nested(e), std::runtime_error);
    }
    EXPECT_EQ(ocr_message([] { recognize(QImage(4, 4, QImage::Format_RGB888), QStringLiteral("manga")); }),
              QStringLiteral("Manga OCR is not included in this build."));
    EXPECT_FALSE(hub->disable_symlinks());
    EXPECT_FALSE(hub->offline());
    EXPECT_EQ(hub->lookups, 0);
    EXPECT_FALSE(is_manga_ready());
    EXPECT_EQ(in_use(), 0);
}

// A complete cache is loaded in offline mode and kept. A partial one is removed before the load,
// so that it starts from nothing. The fake runner downloads nothing, which is why the folder is
// still absent afterwards.
TEST_F(MangaOcr, CacheStateDecidesOfflineLoadAndRepair) {
    const QStringList all = detail::manga_ocr_required_files();
    struct Case {
        const char* name;
        std::function<void()> fill;
        QString state;
        bool offline_during_load;
        bool repo_left;
    };
    const Case cases[] = {
        {"all six files", [&] { cache_files(all); }, QStringLiteral("complete"), true, true},
        {"one file absent", [&] { cache_files(all.mid(1)); }, QStringLiteral("partial"), false, false},
        {"one link that resolves to nothing",
         [&] {
             const QString snapshot = cache_files(all.mid(1));
             // The link has the right name but no target, so a check by name alone would count all
             // the files as present.
             QFile::link(QStringLiteral("/nonexistent/blob"), snapshot + QLatin1Char('/') + all[0]);
         },
         QStringLiteral("partial"), false, false},
        {"only a recorded absence",
         [&] {
             // Under .no_exist the hub notes that a revision lacks a file. Such a note is no file,
             // but the repository has left a trace, so the state is partial and not missing.
             write_file(repo() + QStringLiteral("/.no_exist/abc123/") + all[0]);
             write_file(repo() + "/refs/main", "abc123");
         },
         QStringLiteral("partial"), false, false},
        {"nothing cached", [] {}, QStringLiteral("missing"), false, false},
    };
    for (const Case& c : cases) {
        // The loaded model has to go along with the files: one from the case before would be
        // returned without a create() call.
        QDir(repo()).removeRecursively();
        reset_model();
        runner->offline_at_create.clear();
        c.fill();
        EXPECT_EQ(detail::manga_model_cache_state(), c.state) << c.name;
        ASSERT_EQ(detail::get_manga_ocr(), runner->model) << c.name;
        EXPECT_EQ(runner->offline_at_create, std::vector<bool>{c.offline_during_load}) << c.name;
        // This list isn't cleared between cases, so it is compared at whatever length it has
        // reached.
        EXPECT_EQ(runner->symlinks_disabled_at_create,
                  std::vector<bool>(runner->symlinks_disabled_at_create.size(), true));
        EXPECT_FALSE(hub->offline()) << c.name;
        EXPECT_EQ(QFileInfo::exists(repo()), c.repo_left) << c.name;
    }

    // An offline setting made elsewhere survives a load too.
    QDir(repo()).removeRecursively();
    reset_model();
    // After a load the flag returns to its earlier value, not simply to false, so a hub already
    // offline has to stay so.
    hub->set_offline(true);
    detail::get_manga_ocr();
    EXPECT_TRUE(hub->offline());
}

TEST_F(MangaOcr, UnreadableCacheCountsAsMissing) {
    // All required files are present, so the answer below comes from the failing lookup alone.
    cache_files(detail::manga_ocr_required_files());
    hub->lookup_throws = true;
    EXPECT_EQ(detail::manga_model_cache_state(), QStringLiteral("missing"));
    model_hubs().replace([]() -> std::shared_ptr<ModelHub> { throw std::runtime_error("no hub library"); });
    EXPECT_EQ(detail::manga_model_cache_state(), QStringLiteral("missing"));
    detail::clear_manga_model_cache();  // nothing to clear with, nothing raised
    EXPECT_TRUE(QFileInfo::exists(repo()));
}

TEST_F(MangaOcr, ClearingNeverFollowsLinks) {
    detail::clear_manga_model_cache();  // no folder: nothing happens

    QTemporaryDir outside;
    const QString blob = outside.filePath(QStringLiteral("blob"));
    write_file(blob);
    const QString snapshot = cache_files({QStringLiteral("config.json")});
    ASSERT_TRUE(QFile::link(blob, snapshot + QStringLiteral("/vocab.txt")));
    // This link leads to the folder that holds blob, so a recursive delete that followed it would
    // take blob along. The single check of blob therefore covers both links.
    ASSERT_TRUE(QFile::link(outside.path(), snapshot + QStringLiteral("/linked_folder")));
    detail::clear_manga_model_cache();
    EXPECT_FALSE(QFileInfo::exists(repo()));
    EXPECT_TRUE(QFileInfo::exists(blob));

    // A link in place of the repository folder is left alone, as is its target.
    const QString elsewhere = outside.filePath(QStringLiteral("repo"));
    write_file(elsewhere + QStringLiteral("/refs/main"), "abc123");
    // The first clearing removed the folder, which frees the name for a link. Now the top of the
    // tree is itself the link.
    ASSERT_TRUE(QFile::link(elsewhere, repo()));
    detail::clear_manga_model_cache();
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/refs/main")));
}

TEST_F(MangaOcr, SecondAttemptAfterAPause) {
    runner->failures = {"download interrupted", ""};
    EXPECT_EQ(detail::get_manga_ocr(), runner->model);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{1500ms});
    EXPECT_EQ(runner->offline_at_create.size(), size_t(2));
    EXPECT_TRUE(is_manga_ready());
}

TEST_F(MangaOcr, BothAttemptsFailingGiveTheDiagnostic) {
    cache_files(detail::manga_ocr_required_files());
    // Of the two texts, the message is built from the last one.
    runner->failures = {"first", "E"};
    const double before = last_used();
    EXPECT_EQ(ocr_message([] { detail::get_manga_ocr(); }),
              QStringLiteral("E\n\n[diagnostic: cache_state=complete, offline_mode_during_load=True, cache_dir=") +
                  cache.path() + QStringLiteral("]"));
    EXPECT_EQ(pauses.size(), size_t(1));  // none after the last attempt
    // A complete cache had switched offline mode on, so the failure path has to switch it back as
    // well.
    EXPECT_FALSE(hub->offline());
    EXPECT_FALSE(is_manga_ready());
    EXPECT_EQ(last_used(), before);

    // The next call starts again, cache check included.
    const int lookups = hub->lookups;
    // The script is used up, so create() succeeds now. The six added lookups, one per required
    // file, show that the cache state wasn't remembered.
    EXPECT_EQ(detail::get_manga_ocr(), runner->model);
    EXPECT_EQ(hub->lookups, lookups + 6);
}

TEST_F(MangaOcr, LoadedModelIsOnlyStamped) {
    detail::get_manga_ocr();
    const double first = last_used();
    EXPECT_GT(first, 0.0);
    const int lookups = hub->lookups;
    hub->set_offline(true);
    // A load turns symlinks off, so finding the flag still false shows that the loading steps were
    // skipped.
    hub->set_disable_symlinks(false);
    // Gives the clock time to move, since the two stamps must differ for the strict comparison.
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(detail::get_manga_ocr(), runner->model);
    EXPECT_EQ(hub->lookups, lookups);
    EXPECT_TRUE(hub->offline());
    EXPECT_FALSE(hub->disable_symlinks());
    EXPECT_EQ(runner->offline_at_create.size(), size_t(1));
    EXPECT_GT(last_used(), first);
}

TEST_F(MangaOcr, ReadinessDuringAndAfterALoad) {
    EXPECT_FALSE(is_manga_ready());
    std::mutex m;
    std::condition_variable cv;
    bool creating = false, release = false;
    // Holds the loader inside create(). Waiting gives up m, so the main thread can take it, and
    // the 10-second limit keeps the loader from waiting forever.
    runner->during_create = [&] {
        std::unique_lock lock(m);
        creating = true;
        cv.notify_all();
        cv.wait_for(lock, 10s, [&] { return release; });
    };
    std::thread loader([] { detail::get_manga_ocr(); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return creating; }));
        EXPECT_FALSE(is_manga_ready());  // answers at once while the load holds the lock
        release = true;
        cv.notify_all();
    }
    // The block above has let go of m by now. The loader needs it back to leave its wait, so
    // joining with m held would lock up.
    loader.join();
    EXPECT_TRUE(is_manga_ready());
    reset_model();  // as idle unloading does
    EXPECT_FALSE(is_manga_ready());
}

// recognize_manga hands the text on unchanged, as trimming belongs to the page scan. The count of
// users goes up for a reading and has to come down on the error path too.
TEST_F(MangaOcr, RecognitionsCountThemselves) {
    runner->model->answers = {{QStringLiteral(" 本 ")}};
    EXPECT_EQ(recognize_manga(QImage(8, 8, QImage::Format_RGB888)), QStringLiteral(" 本 "));  // untrimmed

    runner->model->answers = {{{}, FakeModel::Answer::OtherFailure}};
    EXPECT_THROW(recognize_manga(QImage(8, 8, QImage::Format_RGB888)), std::runtime_error);
    EXPECT_EQ(in_use(), 0);

    // Two recognitions at once share the model, outside the lock.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool release = false;
    // Each reader stays until it is released. If the state's lock were held during a reading,
    // inside would stop at 1 and the wait below would run out.
    runner->model->during_read = [&] {
        std::unique_lock lock(m);
        ++inside;
        cv.notify_all();
        cv.wait_for(lock, 10s, [&] { return release; });
    };
    std::thread a([] { recognize_manga(QImage(8, 8, QImage::Format_RGB888)); });
    std::thread b([] { recognize_manga(QImage(8, 8, QImage::Format_RGB888)); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside == 2; }));
    }
    EXPECT_EQ(in_use(), 2);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(in_use(), 0);
    // Four recognitions, the failed one among them, have used one loaded model.
    EXPECT_EQ(runner->offline_at_create.size(), size_t(1));
}

namespace {

// A scripted detector session that returns fixed boxes.
class BoxesSession : public DetectorSession {
public:
    // The areas the detector should end up with: {270, 10, 390, 70} goes out of run() as 273, 13,
    // 387, 67 and is padded back to its full size.
    std::vector<PixelBox> regions;
    std::vector<DetectorTensor> run(const std::vector<float>&, std::int64_t, std::int64_t) override {
        const auto n = std::int64_t(regions.size());
        DetectorTensor labels{{1, n}, {}}, boxes{{1, n, 4}, {}}, scores{{1, n}, {}};
        for (const PixelBox& r : regions) {
            labels.values.push_back(1);
            scores.values.push_back(0.9);
            // The detector pads by 3 pixels.
            boxes.values.insert(boxes.values.end(), {r.x0 + 3.0, r.y0 + 3.0, r.x1 - 3.0, r.y1 - 3.0});
        }
        return {labels, boxes, scores};
    }
};

// Four 10-pixel squares, 55 pixels from end to end. Two such lines drawn 25 pixels apart leave 15
// empty rows between them.
void paint_line(QImage& image, int x, int y) {
    QPainter p(&image);
    for (int i = 0; i < 4; ++i) p.fillRect(x + i * 15, y, 10, 10, Qt::black);
}

}  // namespace

// Adds a working detector to the OCR fixture. The file at the model path has to exist, because the
// detector looks for it before asking the factory for a session.
class MangaScan : public MangaOcr {
protected:
    QTemporaryDir models;
    std::shared_ptr<BoxesSession> session = std::make_shared<BoxesSession>();

    void SetUp() override {
        MangaOcr::SetUp();
        const QString path = models.filePath(QStringLiteral("detector.onnx"));
        write_file(path);
        detail::override_detector(path, [this](const QString&, int) { return session; });
    }
};

// Detection comes before loading, so this failure leaves the OCR model unloaded. The detector's
// text is passed on unchanged, with the DetectorError attached as the cause.
TEST_F(MangaScan, MissingDetectorModelBecomesOcrError) {
    detail::override_detector(models.filePath(QStringLiteral("absent.onnx")), {});
    try {
        scan_lines_manga(QImage(50, 50, QImage::Format_RGB888));
        FAIL() << "no error";
    } catch (const OcrError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The manga detector model is missing (%1).")
                                   .arg(models.filePath(QStringLiteral("absent.onnx"))));
        EXPECT_THROW(std::rethrow_if_nested(e), DetectorError);
    }
    EXPECT_FALSE(is_manga_ready());
}

// Without regions there is nothing to read, but the model is loaded all the same, so a missing
// runner is reported even for a blank page.
TEST_F(MangaScan, EmptyPageStillLoadsTheModel) {
    QImage page(200, 100, QImage::Format_RGB888);
    page.fill(Qt::white);
    EXPECT_TRUE(scan_lines_manga(page).isEmpty());
    EXPECT_TRUE(is_manga_ready());

    // With the model still loaded, no runner would be asked for and the error below would not
    // appear.
    reset_model();
    manga_ocr_runners().reset();
    EXPECT_EQ(ocr_message([&] { scan_lines_manga(page); }), QStringLiteral("Manga OCR is not included in this build."));
}

// Answers are used up in reading order, not in the order of session->regions: the centres at x
// 330, 200 and 70 share a band, so right comes first. The blank middle region counts as one line,
// which splits the five answers 2, 1, 2.
TEST_F(MangaScan, OneLinePerBubbleWithTrimmedUnitsInPageCoordinates) {
    QImage page(400, 300, QImage::Format_RGB888);
    page.fill(Qt::white);
    const PixelBox right{270, 10, 390, 70}, middle{140, 10, 260, 70}, left{10, 10, 130, 70};
    paint_line(page, 280, 20);
    paint_line(page, 280, 45);
    paint_line(page, 20, 20);
    paint_line(page, 20, 45);
    session->regions = {left, right, middle};  // the model's order
    const QList<DetectedBlock> blocks = detect_blocks(page);
    ASSERT_EQ(blocks.size(), 3);
    ASSERT_EQ(blocks[0].lines.size(), 2);
    ASSERT_EQ(blocks[2].lines.size(), 2);
    // PixelBox ends are exclusive, so plain differences give the size. QRect built from two
    // corners would count the last pixel in.
    auto qrect = [&](int block, int line) {
        const PixelBox& r = blocks[block].lines[line].rect;
        return QRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    };

    using A = FakeModel::Answer;
    // White space is trimmed at both ends, U+3000 included, and a bubble's pieces are joined with
    // nothing between them. A bubble left without text gives no line, while an OcrError drops just
    // the line it belongs to.
    runner->model->answers = {
        {QStringLiteral("  こんにちは\u3000")},
        {QStringLiteral("世界\n")},   // right bubble
        {QStringLiteral("\u3000 ")},  // middle: only white space
        {{}, A::OcrFailure},
        {QStringLiteral("はい")},  // left: one line unreadable
    };
    const QList<OcrLine> lines = scan_lines_manga(page);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              (OcrLine{QStringLiteral("こんにちは世界"),
                       {{QStringLiteral("こんにちは"), qrect(0, 0)}, {QStringLiteral("世界"), qrect(0, 1)}}}));
    // The first line was unreadable, so the only unit carries the box of the second.
    EXPECT_EQ(lines[1], (OcrLine{QStringLiteral("はい"), {{QStringLiteral("はい"), qrect(2, 1)}}}));
    EXPECT_EQ(qrect(0, 0).topLeft(), QPoint(278, 17));  // the line's box moved by the region's corner
    EXPECT_EQ(in_use(), 0);

    // Any other failure of a line ends the scan.
    runner->model->answers = {{{}, A::OtherFailure}};
    EXPECT_THROW(scan_lines_manga(page), std::runtime_error);
}
