/*
 * These tests cover the Paddle path: turning engine results into lines with boxes, caching one
 * engine per preset, and installing the add-on. A fake runner stands behind paddle_ocr_runners()
 * and creates fake engines whose answers the test scripts. Cached engines and their last-used
 * times are shared by the whole process, so the fixture clears them before and after each test and
 * sets the clock by hand. The installer tests run small shell scripts in place of the real command
 * and record the worker's signals.
 */
#include "recognition/paddle_ocr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "core/addons.h"
#include "core/errorlog.h"
#include "recognition/manga_ocr.h"
#include "recognition/ocr.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

using namespace sorvane::recognition;

namespace sorvane::recognition {
// GoogleTest finds PrintTo by the argument's namespace, so it has to be declared in the one
// OcrLine belongs to. It makes a failed comparison show texts and boxes.
inline void PrintTo(const OcrLine& line, std::ostream* os) {
    *os << '"' << line.text.toStdString() << "\" [";
    for (const OcrUnit& u : line.units)
        *os << " \"" << u.text.toStdString() << "\" (" << u.rect.x() << ',' << u.rect.y() << ' ' << u.rect.width()
            << 'x' << u.rect.height() << ')';
    *os << " ]";
}
}  // namespace sorvane::recognition

namespace {

// Starts well above zero, so a recorded time can't be confused with the -1 that last_used()
// returns for a preset without one.
std::atomic<double> fake_now{1000.0};
double fake_clock() { return fake_now.load(); }

const QString kNotInstalled =
    QStringLiteral("Paddle OCR is not included in this build.");
// Shown when the engine component exists but its runner can't be obtained. The message above is
// for a system without the component, where Settings could not help.
const QString kAddonMissing =
    QStringLiteral("PaddleOCR isn't installed \u2014 install it from Settings > OCR Capture.");

// Takes the four edges, not a size: box(0, 40, 60, 70) is 60 wide and 30 high.
PaddleBox box(double l, double t, double r, double b) { return {l, t, r, b}; }

class FakeEngine : public PaddleOcrEngine {
public:
    // The default answer is an empty result, because calling an empty std::function would throw.
    std::function<QList<PaddleResult>()> answer = [] { return QList<PaddleResult>{}; };
    QList<QImage> images;
    QList<bool> word_box_flags;

    QList<PaddleResult> predict(const QImage& image, bool return_word_box) override {
        images.append(image);
        word_box_flags.append(return_word_box);
        return answer();
    }
};

class FakeRunner : public PaddleOcrRunner {
public:
    QList<PaddleEngineSettings> created;
    QList<std::shared_ptr<FakeEngine>> engines;
    // Each creation uses up one entry, and once the list is empty creation succeeds.
    std::deque<std::string> failures;  // scripted creation errors, "" succeeds
    // Copied into an engine when it is created. Changing it later doesn't reach engines that
    // already exist, so tests set those as well.
    std::function<QList<PaddleResult>()> answer;

    std::shared_ptr<PaddleOcrEngine> create(const PaddleEngineSettings& settings) override {
        created.append(settings);
        if (!failures.empty()) {
            const std::string failure = failures.front();
            failures.pop_front();
            if (!failure.empty()) throw std::runtime_error(failure);
        }
        auto engine = std::make_shared<FakeEngine>();
        if (answer) engine->answer = answer;
        engines.append(engine);
        return engine;
    }
};

void reset_paddle() {
    detail::PaddleOcrState& s = detail::paddle_ocr_state();
    std::lock_guard lock(s.lock);
    s.clear();
}

// The format is deliberately not RGB888, so that the conversion before prediction can be seen.
QImage image(int w = 40, int h = 20) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

template <class Fn>
QString ocr_error(Fn&& fn) {
    // Exceptions of other types pass through. A call that succeeds gives a text that matches none
    // of the expected messages.
    try {
        fn();
    } catch (const OcrError& e) {
        return e.message();
    }
    return QStringLiteral("no OcrError");
}

class PaddleOcr : public ::testing::Test {
protected:
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    // Counts calls of the runner factory, not engine creations.
    int lookups = 0;

    void SetUp() override {
        reset_paddle();
        fake_now = 1000.0;
        detail::set_monotonic_clock(&fake_clock);
        paddle_ocr_runners().replace([this] {
            ++lookups;
            return runner;
        });
    }
    void TearDown() override {
        reset_paddle();
        detail::set_monotonic_clock(nullptr);
        paddle_ocr_runners().reset();
        detail::set_paddle_installer({});
    }

    QList<OcrLine> scan(const QList<PaddleResult>& results, const QString& variant = PADDLE) {
        // The results are captured by value since the function outlives this call. It is given
        // both to the runner, for an engine still to be created, and to the engines already
        // cached.
        runner->answer = [results] { return results; };
        for (const auto& engine : runner->engines) engine->answer = runner->answer;
        return detail::scan_lines_paddle(image(), variant);
    }

    // Takes the state's lock itself, so it must not be called while that lock is held. -1 means no
    // time is recorded.
    static double last_used(const QString& variant) {
        detail::PaddleOcrState& s = detail::paddle_ocr_state();
        std::lock_guard lock(s.lock);
        return s.last_used_at.value(variant, -1.0);
    }
};

}  // namespace

TEST_F(PaddleOcr, ResultsBecomeLinesWithFragmentOrWholeLineUnits) {
    // The same two lines in both notations: the engine's edges and the expected position and size.
    const PaddleBox line_a = box(0, 0, 90, 30), line_b = box(0, 40, 60, 70);
    const QRect rect_a(0, 0, 90, 30), rect_b(0, 40, 60, 30);
    struct Case {
        const char* name;
        QList<PaddleResult> results;
        QList<OcrLine> lines;
    };
    // Fragments become units only when a line has some and their count equals that of their boxes;
    // otherwise the whole line is one unit with its own box. Empty texts are skipped, but the
    // lists are still matched by the original index, so "B" after an empty line uses entry 1.
    // Edges are cut before the width is taken: -2.9 and 3.99 become -2 and 3, giving 5, where
    // cutting the difference of 6.89 would give 6.
    const Case cases[] = {
        {"three fragments, three boxes",
         {{.rec_texts = QStringList{"私は猫"},
           .rec_boxes = QList<PaddleBox>{line_a},
           .text_word = QList<QStringList>{{"私", "は", "猫"}},
           .text_word_boxes = QList<QList<PaddleBox>>{{box(0, 0, 30, 30), box(30, 0, 60, 30), box(60, 0, 90, 30)}}}},
         {{"私は猫", {{"私", QRect(0, 0, 30, 30)}, {"は", QRect(30, 0, 30, 30)}, {"猫", QRect(60, 0, 30, 30)}}}}},
        {"fragment and box counts differ",
         {{.rec_texts = QStringList{"私は"},
           .rec_boxes = QList<PaddleBox>{line_a},
           .text_word = QList<QStringList>{{"私", "は"}},
           .text_word_boxes = QList<QList<PaddleBox>>{{box(0, 0, 30, 30)}}}},
         {{"私は", {{"私は", rect_a}}}}},
        {"empty fragment list",
         {{.rec_texts = QStringList{"私は"},
           .rec_boxes = QList<PaddleBox>{line_a},
           .text_word = QList<QStringList>{{}},
           .text_word_boxes = QList<QList<PaddleBox>>{{}}}},
         {{"私は", {{"私は", rect_a}}}}},
        {"no fragment entries for the second line",
         {{.rec_texts = QStringList{"A", "B"},
           .rec_boxes = QList<PaddleBox>{line_a, line_b},
           .text_word = QList<QStringList>{{"A"}},
           .text_word_boxes = QList<QList<PaddleBox>>{{box(1, 2, 3, 4)}}}},
         {{"A", {{"A", QRect(1, 2, 2, 2)}}}, {"B", {{"B", rect_b}}}}},
        {"no fragment boxes at all",
         {{.rec_texts = QStringList{"A"},
           .rec_boxes = QList<PaddleBox>{line_a},
           .text_word = QList<QStringList>{{"A"}}}},
         {{"A", {{"A", rect_a}}}}},
        {"no text_word: every line whole",
         {{.rec_texts = QStringList{"A", "B"}, .rec_boxes = QList<PaddleBox>{line_a, line_b}}},
         {{"A", {{"A", rect_a}}}, {"B", {{"B", rect_b}}}}},
        {"empty line keeps the later lines matched by index",
         {{.rec_texts = QStringList{"", "B"},
           .rec_boxes = QList<PaddleBox>{line_a, line_b},
           .text_word = QList<QStringList>{{"x"}, {"B1", "B2"}},
           .text_word_boxes = QList<QList<PaddleBox>>{{box(9, 9, 9, 9)}, {box(0, 40, 30, 70), box(30, 40, 60, 70)}}}},
         {{"B", {{"B1", QRect(0, 40, 30, 30)}, {"B2", QRect(30, 40, 30, 30)}}}}},
        {"fractions are cut toward zero",
         {{.rec_texts = QStringList{"A", "B"},
           .rec_boxes = QList<PaddleBox>{box(10.7, 20.2, 50.9, 40.5), box(-2.9, -0.5, 3.99, 4.5)}}},
         {{"A", {{"A", QRect(10, 20, 40, 20)}}}, {"B", {{"B", QRect(-2, 0, 5, 4)}}}}},
        {"an empty fragment stays a unit",
         {{.rec_texts = QStringList{"A"},
           .rec_boxes = QList<PaddleBox>{line_a},
           .text_word = QList<QStringList>{{"A", ""}},
           .text_word_boxes = QList<QList<PaddleBox>>{{box(0, 0, 1, 1), box(1, 0, 2, 1)}}}},
         {{"A", {{"A", QRect(0, 0, 1, 1)}, {"", QRect(1, 0, 1, 1)}}}}},
        {"no rec_texts, then a second result",
         {{.rec_boxes = QList<PaddleBox>{line_a}},
          {.rec_texts = QStringList{"B"}, .rec_boxes = QList<PaddleBox>{line_b}}},
         {{"B", {{"B", rect_b}}}}},
        {"two results in order",
         {{.rec_texts = QStringList{"A"}, .rec_boxes = QList<PaddleBox>{line_a}},
          {.rec_texts = QStringList{"B"}, .rec_boxes = QList<PaddleBox>{line_b}}},
         {{"A", {{"A", rect_a}}}, {"B", {{"B", rect_b}}}}},
        {"no results", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.results), c.lines);
    }

    // The engine gets the image as three-channel RGB, at its own size, with
    // word boxes asked for.
    ASSERT_EQ(runner->engines.size(), 1);
    const FakeEngine& engine = *runner->engines.first();
    EXPECT_EQ(engine.images.first().format(), QImage::Format_RGB888);
    EXPECT_EQ(engine.images.first().size(), QSize(40, 20));
    // One true per case also shows that each scan asked the cached engine exactly once.
    EXPECT_EQ(engine.word_box_flags, QList<bool>(std::size(cases), true));
}

TEST_F(PaddleOcr, RecognizeJoinsLineTexts) {
    runner->answer = [] {
        // The empty text in the middle is dropped, so no blank line is left between "A" and "B".
        // The system engine's recognition keeps such lines.
        return QList<PaddleResult>{{.rec_texts = QStringList{"A", "", "B"}, .rec_boxes = QList<PaddleBox>{{}, {}, {}}}};
    };
    EXPECT_EQ(recognize_paddle(image()), QStringLiteral("A\nB"));
    EXPECT_EQ(recognize(image(), QStringLiteral("paddle_fast")), QStringLiteral("A\nB"));
    EXPECT_EQ(scan_lines(image(), QStringLiteral("paddle"), QStringLiteral("en")).size(), 2);
    runner->answer = [] { return QList<PaddleResult>{}; };
    // By now both presets have an engine with its own copy of the old answer, so each has to be
    // changed.
    for (const auto& engine : runner->engines) engine->answer = runner->answer;
    EXPECT_EQ(recognize_paddle(image(), PADDLE_FAST), QString());
}

TEST_F(PaddleOcr, UnreadableResultsFailWithoutPartialLines) {
    struct Case {
        const char* name;
        PaddleResult result;
        QString message;
    };
    // A line without fragments needs its own box, and the message quotes the text of the line that
    // has none. In the second case "A" could be read, but the scan fails as a whole instead of
    // returning it alone. A box value that is not a number is refused as well, since it can't
    // become a pixel position.
    const Case cases[] = {
        {"rec_boxes missing",
         {.rec_texts = QStringList{"A"}},
         QStringLiteral("PaddleOCR failed (no box for the line \"A\").")},
        {"rec_boxes too short for the second line",
         {.rec_texts = QStringList{"A", "B"}, .rec_boxes = QList<PaddleBox>{box(0, 0, 1, 1)}},
         QStringLiteral("PaddleOCR failed (no box for the line \"B\").")},
        {"a box that is not a number",
         {.rec_texts = QStringList{"A"}, .rec_boxes = QList<PaddleBox>{box(0, std::nan(""), 1, 1)}},
         QStringLiteral("PaddleOCR failed (a box holds the value nan).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocr_error([&] { scan({c.result}); }), c.message);
    }
    // Fragment units need no line box.
    EXPECT_EQ(scan({{.rec_texts = QStringList{"A"},
                     .text_word = QList<QStringList>{{"A"}},
                     .text_word_boxes = QList<QList<PaddleBox>>{{box(0, 0, 1, 1)}}}})
                  .size(),
              1);
}

TEST_F(PaddleOcr, PredictionFailures) {
    struct Case {
        const char* name;
        std::function<QList<PaddleResult>()> answer;
        QString message;  // empty: no error and no lines
    };
    // A missing "text_word_region" key is how the engine reports an image without text, so it
    // gives an empty answer. A missing key of another name is a real failure, and its name appears
    // in quotes.
    const Case cases[] = {
        {"no text region found", []() -> QList<PaddleResult> { throw PaddleMissingKeyError("text_word_region"); }, {}},
        {"another missing key", []() -> QList<PaddleResult> { throw PaddleMissingKeyError("rec_polys"); },
         QStringLiteral("PaddleOCR failed ('rec_polys').")},
        {"any other error", []() -> QList<PaddleResult> { throw std::runtime_error("out of memory"); },
         QStringLiteral("PaddleOCR failed (out of memory).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->answer = c.answer;
        // The first case creates the engine and the later ones reuse it, so the new answer must be
        // set on the engine itself.
        for (const auto& engine : runner->engines) engine->answer = c.answer;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(detail::scan_lines_paddle(image()).isEmpty());
            EXPECT_EQ(recognize_paddle(image()), QString());
        } else {
            try {
                detail::scan_lines_paddle(image());
                ADD_FAILURE() << "no error";
            } catch (const OcrError& e) {
                EXPECT_EQ(e.message(), c.message);
                // This throws only if the engine's own error is attached to the OcrError as its
                // cause.
                EXPECT_THROW(std::rethrow_if_nested(e), std::exception);
            }
        }
        // The engine stays cached and the lock is free again.
        EXPECT_TRUE(is_paddle_ready());
        // A lock still held after a failure would block the next scan.
        std::unique_lock lock(detail::paddle_ocr_state().lock, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock());
    }
    // Three cases with several calls each share a single engine, so a failed prediction does not
    // cause a reload.
    EXPECT_EQ(runner->created.size(), 1);
}

TEST_F(PaddleOcr, EnginesAreCachedPerPresetWithTheirSettings) {
    EXPECT_FALSE(is_paddle_ready());
    EXPECT_FALSE(is_paddle_ready(PADDLE_FAST));

    scan({});
    EXPECT_TRUE(is_paddle_ready());
    EXPECT_FALSE(is_paddle_ready(PADDLE_FAST));
    EXPECT_EQ(last_used(PADDLE), 1000.0);

    // The same preset again: the engine is reused and its time moves on.
    fake_now = 1060.0;
    scan({});
    EXPECT_EQ(runner->created.size(), 1);
    // Both scans went to the same engine object, which the count of creations alone would not
    // show.
    EXPECT_EQ(runner->engines.first()->images.size(), 2);
    EXPECT_EQ(last_used(PADDLE), 1060.0);

    // The fast preset gets an engine of its own.
    fake_now = 1100.0;
    scan({}, PADDLE_FAST);
    ASSERT_EQ(runner->created.size(), 2);
    EXPECT_TRUE(is_paddle_ready(PADDLE_FAST));
    // Using the fast preset must not renew the accurate one, or an idle engine would be kept for
    // too long.
    EXPECT_EQ(last_used(PADDLE), 1060.0);
    EXPECT_EQ(last_used(PADDLE_FAST), 1100.0);

    // The accurate preset names only a language, while the fast one names its detection and
    // recognition models and leaves the language unset.
    PaddleEngineSettings accurate;
    accurate.lang = QStringLiteral("japan");
    PaddleEngineSettings fast;
    fast.text_detection_model_name = QStringLiteral("PP-OCRv5_mobile_det");
    fast.text_recognition_model_name = QStringLiteral("PP-OCRv5_mobile_rec");
    EXPECT_EQ(runner->created, (QList<PaddleEngineSettings>{accurate, fast}));
    // The runner is looked up once and then serves both presets.
    EXPECT_EQ(lookups, 1);
}

TEST_F(PaddleOcr, MissingAddonOrFailedCreationCachesNothing) {
    paddle_ocr_runners().reset();  // this system has no engine component
    try {
        detail::scan_lines_paddle(image(), PADDLE_FAST);
        FAIL() << "no error";
    } catch (const OcrError& e) {
        EXPECT_EQ(e.message(), kNotInstalled);
        EXPECT_THROW(std::rethrow_if_nested(e), std::runtime_error);
    }
    EXPECT_EQ(ocr_error([] { recognize(image(), QStringLiteral("paddle")); }), kNotInstalled);
    // With the component but without the add-on's files, Settings can help.
    paddle_ocr_runners().replace(
        []() -> std::shared_ptr<PaddleOcrRunner> { throw std::runtime_error("no paddleocr"); });
    EXPECT_EQ(ocr_error([] { recognize(image(), QStringLiteral("paddle")); }), kAddonMissing);
    paddle_ocr_runners().reset();
    EXPECT_FALSE(is_paddle_ready());
    EXPECT_FALSE(is_paddle_ready(PADDLE_FAST));
    EXPECT_EQ(last_used(PADDLE), -1.0);

    // A creation error reaches the caller as it is; the next use tries again.
    paddle_ocr_runners().replace([this] { return runner; });
    // One scripted failure: the first creation throws and the next one succeeds.
    runner->failures = {"model download failed"};
    EXPECT_THROW(
        {
            try {
                // The inner catch tells an OcrError from the plain runtime_error. Wrapping is for
                // prediction errors; a creation error must arrive unchanged.
                detail::scan_lines_paddle(image());
            } catch (const OcrError&) {
                FAIL() << "wrapped";
            }
        },
        std::runtime_error);
    EXPECT_FALSE(is_paddle_ready());
    EXPECT_EQ(last_used(PADDLE), -1.0);
    EXPECT_TRUE(scan({}).isEmpty());
    // The failed attempt is counted too, so two entries mean one failure and one successful retry.
    EXPECT_EQ(runner->created.size(), 2);

    // An unknown preset is refused before anything is created.
    EXPECT_THROW(detail::scan_lines_paddle(image(), QStringLiteral("Paddle")), std::invalid_argument);
    EXPECT_EQ(runner->created.size(), 2);
}

// ---- installer ----

namespace {

// What one run of the install worker produced: its signals in order, and the package names given
// to the command builder, empty if that was never called.
struct InstallRun {
    QStringList events;
    QStringList packages;
};

InstallRun run_install(const QString& script, int timeout_ms = sorvane::core::kInstallTimeoutMs) {
    // The worker names the packages and then starts the installer. Qt starts
    // a child with clone(CLONE_VM | CLONE_VFORK): for a moment it runs on that
    // thread's race-checker state, which then no longer orders the thread's
    // end before the join. A lock orders the hand-over on its own.
    struct Packages {
        std::mutex mutex;
        QStringList names;
    };
    auto packages = std::make_shared<Packages>();
    detail::set_paddle_installer({[=](const QStringList& s) {
                                      std::lock_guard lock(packages->mutex);
                                      packages->names = s;
                                      // The shell takes the word after the script as $0, so
                                      // "installer" fills that place and the packages become "$@"
                                      // for the script.
                                      return QStringList{"/bin/sh", "-c", script, "installer"} + s;
                                  },
                                  timeout_ms});
    InstallRun run;
    PaddleInstallWorker worker;
    // Direct connections run the handlers on the worker's thread at the moment of the signal, so
    // the order is kept and no event loop is needed here. The events may be read only after the
    // join.
    QObject::connect(
        &worker, &PaddleInstallWorker::progress, &worker,
        [&](const QString& line) { run.events << "progress:" + line; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &PaddleInstallWorker::done, &worker, [&] { run.events << "done"; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &PaddleInstallWorker::failed, &worker, [&](const QString& r) { run.events << "failed:" + r; },
        Qt::DirectConnection);
    worker.start();
    EXPECT_TRUE(sorvane::testing::joined(worker));
    std::lock_guard lock(packages->mutex);
    run.packages = packages->names;
    return run;
}

}  // namespace

TEST_F(PaddleOcr, InstallReportsProgressThenOneOutcome) {
    // Twenty lines with blank ones between them, then exit code 1.
    InstallRun run = run_install("for i in $(seq 1 20); do echo \"line $i  \"; echo; echo '   '; done; exit 1");
    EXPECT_EQ(run.packages, PADDLE_PIP_SPEC);
    EXPECT_EQ(run.packages, QStringList({"paddlepaddle==3.2.0", "paddleocr==3.3.0"}));
    // Twenty progress reports and a single failure.
    ASSERT_EQ(run.events.size(), 21);
    QStringList last;
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(run.events[i - 1], QStringLiteral("progress:line %1").arg(i));
        if (i > 5) last << QStringLiteral("line %1").arg(i);
    }
    EXPECT_EQ(run.events.last(), "failed:" + last.join('\n'));

    // With no output to quote, the message falls back to the exit code.
    EXPECT_EQ(run_install("exit 2").events, QStringList({"failed:pip exited with code 2"}));

    // After a successful install the engine component is looked for afresh.
    scan({});
    reset_paddle();
    EXPECT_EQ(run_install("echo \"$@\"; exit 0").events,
              QStringList({"progress:paddlepaddle==3.2.0 paddleocr==3.3.0", "done"}));
    scan({});
    EXPECT_EQ(lookups, 2);
}

TEST_F(PaddleOcr, WithoutAnEngineComponentNothingIsInstalledOrStarted) {
    // The add-on's files in place count for nothing without the component.
    QDir().mkpath(QDir(sorvane::core::prefix_dir(sorvane::core::PADDLE))
                      .filePath("lib/python3.11/site-packages/paddleocr"));
    EXPECT_TRUE(is_paddle_installed());
    paddle_ocr_runners().reset();
    EXPECT_FALSE(is_paddle_installed());

    const InstallRun run = run_install("echo started; exit 0");
    // There is no "progress:started", and the package list stays empty, so the worker gave up
    // before it even built the command.
    EXPECT_EQ(run.events, QStringList({"failed:Paddle OCR is not included in this build."}));
    EXPECT_TRUE(run.packages.isEmpty());
}

TEST_F(PaddleOcr, InstallThatCannotStartOrStallsStillFails) {
    // The exception comes from building the command, before any process exists. Its text must
    // reach the failed signal unchanged.
    detail::set_paddle_installer({[](const QStringList&) -> QStringList {
        throw sorvane::core::AddonRuntimeNotFoundError("The add-on runtime is missing (/opt/x/runtime/python3).");
    }});
    PaddleInstallWorker worker;
    QStringList events;
    QObject::connect(
        &worker, &PaddleInstallWorker::failed, &worker, [&](const QString& r) { events << r; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &PaddleInstallWorker::done, &worker, [&] { events << "done"; }, Qt::DirectConnection);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));
    EXPECT_EQ(events, QStringList({"The add-on runtime is missing (/opt/x/runtime/python3)."}));

    // A stalled installer is stopped; the failure reaches the install card
    // and the error log.
    const InstallRun run = run_install("echo started; exec sleep 30", 300);
    EXPECT_EQ(run.events, QStringList({"progress:started",
                                       "failed:The installer did not finish within 0.3 seconds and was stopped."}));
    QFile log(sorvane::core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("did not finish within 0.3 seconds"));
}
