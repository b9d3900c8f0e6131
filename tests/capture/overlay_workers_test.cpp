// The capture overlay's workers on fake engines and services.
#include "capture/overlay_workers.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPointer>
#include <QTest>
#include <memory>
#include <mutex>

#include "core/config.h"
#include "services/anki.h"
#include "services/translate.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

using namespace sorvane::capture;
using sorvane::core::Config;
using sorvane::language::Token;
using sorvane::recognition::OcrLine;
using sorvane::recognition::OcrUnit;
using sorvane::services::TranslateWorker;

namespace {

// Every unit gets the whole text, so a line with several boxes repeats it once per box. That suits
// the nearest_line() cases, which look at the line's own text and its boxes; lines that are to be
// tokenised either get one box here or spell out their units.
OcrLine line(const QString& text, const QList<QRect>& boxes) {
    OcrLine l{text, {}};
    for (const QRect& box : boxes) l.units.append(OcrUnit{text, box});
    return l;
}

// Runs a worker to its end; its signals were connected directly.
void run(QThread& worker) {
    // Direct slots run on the worker's thread and write to the test's locals without a lock.
    // Reading those locals is sound only once the thread has been joined, so nothing may look at
    // them before this returns.
    worker.start();
    EXPECT_TRUE(sorvane::testing::joined(worker));
}

TEST(NearestLine, Scores) {
    struct Case {
        const char* name;
        QList<OcrLine> lines;
        QPoint click;
        QString want_text;
        // Empty when no line has a box to offer; want_text is then empty too.
        std::optional<QRect> want_box;
    };
    const QRect small(0, 0, 50, 20);  // columns 0 to 49
    // A click inside several boxes goes to the largest: (20, 10) lies in both 100x20 and 200x40,
    // so "big" wins though it comes second. Outside them all, distance to the line's united box
    // decides: from (60, 30) the near line is about 10 across and 20 down, roughly 500 squared,
    // while the far one is 70 down, roughly 5000.
    const Case cases[] = {
        {"overlap gives the larger box",
         {line("small", {QRect(0, 0, 100, 20)}), line("big", {QRect(10, 5, 200, 40)})},
         {20, 10},
         "big",
         QRect(10, 5, 200, 40)},
        {"equal boxes give the first",
         {line("first", {QRect(0, 0, 100, 20)}), line("second", {QRect(0, 0, 100, 20)})},
         {5, 5},
         "first",
         QRect(0, 0, 100, 20)},
        {"the right-edge column is inside",
         {line("big", {QRect(50, 0, 400, 100)}), line("small", {small})},
         {49, 5},
         "small",
         small},
        {"one column further is outside",
         {line("small", {small}), line("big", {QRect(50, 0, 400, 100)})},
         {50, 5},
         "big",
         QRect(50, 0, 400, 100)},
        {"nearer by squared distance; fragments united",
         {line("far", {QRect(0, 100, 50, 20)}), line("near", {QRect(0, 0, 20, 10), QRect(30, 0, 20, 10)})},
         {60, 30},
         "near",
         QRect(0, 0, 50, 10)},
        {"a unit-less line never wins", {OcrLine{"ghost", {}}, line("far", {QRect(500, 500, 5, 5)})}, {0, 0}, "far",
         QRect(500, 500, 5, 5)},
        {"only unit-less lines", {OcrLine{"ghost", {}}}, {0, 0}, "", std::nullopt},
        {"nothing", {}, {0, 0}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const NearestLine got = nearest_line(c.lines, c.click);
        EXPECT_EQ(got.text, c.want_text) << c.name;
        EXPECT_EQ(got.box, c.want_box) << c.name;
    }
}

TEST(PixmapToImage, PaddedRowsAndAlphaConvert) {
    // Three pixels a row: 9 bytes of RGB, so each row is padded.
    QImage source(3, 2, QImage::Format_ARGB32);
    // Two pixels are half transparent, one in each row, so dropping the alpha is tested on both
    // sides of the row padding.
    const QColor colours[2][3] = {{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255, 128)},
                                  {QColor(10, 20, 30), QColor(200, 100, 50, 255), QColor(255, 255, 0, 128)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) source.setPixelColor(x, y, colours[y][x]);
    const QImage got = qpixmap_to_image(QPixmap::fromImage(source));
    EXPECT_EQ(got.format(), QImage::Format_RGB888);
    EXPECT_FALSE(got.hasAlphaChannel());
    // Stops the test here on a wrong size, since the loop below would read pixels outside the
    // image.
    ASSERT_EQ(got.size(), QSize(3, 2));
    // QImage aligns rows to 4 bytes, so 9 bytes of pixels take 12. Code that took the rows as
    // packed would read the second row 3 bytes too early, which the colour checks below would
    // show.
    EXPECT_GT(got.bytesPerLine(), 9);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const QColor want = colours[y][x];
            const QColor have = got.pixelColor(x, y);
            // Half-transparent pixels keep their colour, give or take
            // the rounding of the pixmap's premultiplied store.
            EXPECT_NEAR(have.red(), want.red(), 1) << x << "," << y;
            EXPECT_NEAR(have.green(), want.green(), 1) << x << "," << y;
            EXPECT_NEAR(have.blue(), want.blue(), 1) << x << "," << y;
            EXPECT_EQ(have.alpha(), 255);
        }
}

// Fakes for the scanning and tokenising services, plus a record of which scan was asked for. The
// fakes capture the fixture itself, so each worker must have ended before the test does. A test
// sets the fields below before it starts a worker and changes them only after that worker has
// ended, because just the record is locked.
class Workers : public ::testing::Test {
protected:
    void SetUp() override {
        // The installed set is the starting point; the fakes replace its scanning and tokenising
        // functions. Tests that translate or save a note replace those functions themselves.
        services = OverlayServices::installed();
        services.scan_lines = [this](const QImage& image, const QString& engine, sorvane::recognition::ScanLayout) {
            // The width shows which image arrived: the fixture's is 40 wide, so a Paddle scan is
            // recorded as "lines paddle 40". It is recorded before any error is thrown, so failing
            // scans leave an entry too.
            ask("lines " + engine + " " + QString::number(image.width()));
            // Calling an empty std::function would itself throw, and the worker would then report
            // the wrong error.
            if (scan_error) scan_error();
            return lines;
        };
        services.scan_lines_manga = [this](const QImage&) {
            ask("bubbles");
            return lines;
        };
        // One token per character that is not punctuation.
        services.tokenize = [this](const QString& text) {
            // Thrown after the scan has succeeded, so the worker already holds lines when it
            // fails.
            if (tokenizer_throws) throw std::runtime_error("analyser crashed");
            QList<Token> tokens;
            for (QChar c : text)
                if (c != u'。') tokens.append(Token{QString(c), QString(c), {}, {}, {}, {}, {}});
            return tokens;
        };
    }

    // Two workers may ask at once.
    void ask(const QString& what) {
        std::lock_guard lock(asked_mutex);
        asked_.append(what);
    }
    QString last_asked() {
        std::lock_guard lock(asked_mutex);
        // With nothing recorded the index is -1, for which value() gives an empty string instead
        // of failing.
        return asked_.value(asked_.size() - 1);
    }

    OverlayServices services;
    QList<OcrLine> lines;
    std::mutex asked_mutex;
    QStringList asked_;
    // Empty for a scan that succeeds; otherwise it is called on the worker's thread and is
    // expected to throw.
    std::function<void()> scan_error;
    bool tokenizer_throws = false;
    QImage image{40, 10, QImage::Format_RGB888};
};

struct Outcome {
    // Stays unset unless done arrives, which tells a scan that found nothing from one that never
    // finished.
    std::optional<QList<OcrLine>> lines;
    QList<ClickTarget> targets;
    // A list rather than one string, so that a failure reported twice would show.
    QStringList failures;
};

Outcome scan(ScanWorker& worker) {
    Outcome out;
    // The worker object belongs to the thread that made it, while its signals come from the thread
    // it runs. An automatic connection would therefore queue the call, and no event loop runs here
    // to deliver it before the outcome is returned.
    QObject::connect(
        &worker, &ScanWorker::done, &worker,
        [&out](const QList<OcrLine>& l, const QList<ClickTarget>& t) {
            out.lines = l;
            out.targets = t;
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &ScanWorker::failed, &worker, [&out](const QString& m) { out.failures.append(m); },
        Qt::DirectConnection);
    run(worker);
    return out;
}

TEST_F(Workers, ScanMakesTargetsPerLineAndFailsWithTheRightText) {
    // Three targets are expected: one for each character of the first line, none for the line
    // without units, and one for the third, whose full stop yields no token.
    lines = {OcrLine{"あい", {OcrUnit{"あ", QRect(0, 0, 10, 10)}, OcrUnit{"い", QRect(10, 0, 10, 10)}}},
             OcrLine{"空", {}},
             line("う。", {QRect(0, 20, 20, 10)})};
    {
        ScanWorker worker(image, "regular", services);
        const Outcome out = scan(worker);
        ASSERT_TRUE(out.lines);
        EXPECT_EQ(*out.lines, lines);
        ASSERT_EQ(out.targets.size(), 3);
        EXPECT_EQ(out.targets[0].line_index, 0);
        // The second token takes the box of the second unit, not that of the whole line.
        EXPECT_EQ(out.targets[1].rect, QRect(10, 0, 10, 10));
        EXPECT_EQ(out.targets[2].line_index, 2);  // the unit-less line gave none
        EXPECT_EQ(out.targets[2].token.surface, "う");
        EXPECT_TRUE(out.failures.isEmpty());
    }
    {
        ScanWorker worker(image, "manga", services);
        scan(worker);
        // The manga engine has its own scan function, which is given no engine name or layout.
        EXPECT_EQ(last_asked(), "bubbles");
    }
    // Finding no text is a success: done still arrives, with both lists empty, and nothing fails.
    lines.clear();
    {
        ScanWorker worker(image, "paddle", services);
        const Outcome out = scan(worker);
        EXPECT_EQ(last_asked(), "lines paddle 40");
        ASSERT_TRUE(out.lines);
        EXPECT_TRUE(out.lines->isEmpty());
        EXPECT_TRUE(out.targets.isEmpty());
    }

    struct Case {
        const char* name;
        std::function<void()> error;
        bool tokenizer_throws;
        QString want;
    };
    lines = {line("あ", {QRect(0, 0, 10, 10)})};
    // An OcrError's message is written for the user and passes through as it is; any other
    // exception gets "Scan failed: " in front. A tokenizer that throws costs the whole result,
    // even though the lines had been read.
    const Case cases[] = {
        {"engine error", [] { throw sorvane::recognition::OcrError("Paddle OCR isn't installed."); }, false,
         "Paddle OCR isn't installed."},
        {"other error", [] { throw std::runtime_error("out of memory"); }, false, "Scan failed: out of memory"},
        {"throwing tokenizer", nullptr, true, "Scan failed: analyser crashed"},
    };
    for (const Case& c : cases) {
        // Both switches are set on each round, so one case's error can't leak into the next; the
        // nullptr of the last case makes scan_error empty again.
        scan_error = c.error;
        tokenizer_throws = c.tokenizer_throws;
        ScanWorker worker(image, "regular", services);
        const Outcome out = scan(worker);
        EXPECT_FALSE(out.lines) << c.name;
        EXPECT_EQ(out.failures, QStringList{c.want}) << c.name;
    }
}

TEST_F(Workers, ResultsArriveQueuedOnTheGuiThread) {
    lines = {line("あ", {QRect(1, 2, 3, 4)})};
    // Lives on the test's thread, so the default connections below queue their calls to it. The
    // slots then run here, inside qWaitFor(), and need no lock for targets and box.
    QObject receiver;
    QList<ClickTarget> targets;
    std::optional<QRect> box;
    auto* scan = new ScanWorker(image, "regular", services);
    auto* live = new LiveScanWorker(image, QPoint(0, 0), "regular", services);
    QObject::connect(scan, &ScanWorker::done, &receiver,
                     [&](const QList<OcrLine>&, const QList<ClickTarget>& t) { targets = t; });
    QObject::connect(live, &LiveScanWorker::done, &receiver,
                     [&](const QString&, const std::optional<QRect>& b) { box = b; });
    // deleteLater may destroy a worker while the test is still waiting for results. The QPointers
    // turn null when that happens, so the last loop waits only for workers that still exist.
    const QList<QPointer<QThread>> workers{scan, live};
    for (QThread* w : workers) {
        QObject::connect(w, &QThread::finished, w, &QObject::deleteLater);
        w->start();
    }
    // Waiting this way runs the event loop, without which no queued result would arrive; the loop
    // ends as soon as both are in, or after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return targets.size() == 1 && box.has_value(); }, 5000));
    EXPECT_EQ(box, QRect(1, 2, 3, 4));
    // Neither may still be in the fixture's fakes when the test ends.
    for (QThread* w : workers)
        if (w) w->wait();
}

TEST_F(Workers, LiveScanSendsTheNearestLine) {
    lines = {line("遠い", {QRect(0, 40, 30, 10)}), line("近い", {QRect(0, 0, 30, 10)})};
    QString text;
    std::optional<QRect> box;
    // The click is in neither box: it is about 3 px below the near line, which ends at row 9, and
    // 28 px above the far one, which starts at row 40. The near line is second in the list, so
    // taking the first would fail.
    LiveScanWorker worker(image, QPoint(5, 12), "paddle_fast", services);
    QObject::connect(
        &worker, &LiveScanWorker::done, &worker,
        [&](const QString& t, const std::optional<QRect>& b) {
            text = t;
            box = b;
        },
        Qt::DirectConnection);
    run(worker);
    EXPECT_EQ(text, "近い");
    EXPECT_EQ(box, QRect(0, 0, 30, 10));
    EXPECT_EQ(last_asked(), "lines paddle_fast 40");

    scan_error = [] { throw std::runtime_error("engine gone"); };
    QStringList failures;
    LiveScanWorker failing(image, QPoint(5, 12), "regular", services);
    QObject::connect(
        &failing, &LiveScanWorker::failed, &failing, [&](const QString& m) { failures.append(m); },
        Qt::DirectConnection);
    run(failing);
    // Worded with the same prefix as a failed full scan.
    EXPECT_EQ(failures, QStringList{"Scan failed: engine gone"});
}

TEST_F(Workers, TranslationsEchoTheIndexAndWordTheirFailures) {
    struct Case {
        const char* name;
        std::function<QString()> translate;
        QString want_done, want_failed;
    };
    // A TranslateError's message is shown as it stands; other exceptions get "Translation failed:
    // " in front.
    const Case cases[] = {
        {"translated", [] { return QStringLiteral("A friend gave me a present."); }, "A friend gave me a present.",
         ""},
        {"service error", []() -> QString { throw sorvane::services::TranslateError("DeepL: quota exceeded"); }, "",
         "DeepL: quota exceeded"},
        {"other error", []() -> QString { throw std::runtime_error("socket closed"); }, "",
         "Translation failed: socket closed"},
    };
    for (const Case& c : cases) {
        services.translate = [&c](const QString&, const Config&) { return c.translate(); };
        // Done and failed go into the same list, so a worker that sent both, or either one twice,
        // would not match the single entry expected.
        QStringList line_results, text_results;
        // The 7 has to come back with the result or the failure, since that is how the receiver
        // can tell which line it belongs to.
        LineTranslateWorker by_line(7, "友達", Config(), services);
        QObject::connect(
            &by_line, &LineTranslateWorker::done, &by_line,
            [&](int i, const QString& t) { line_results << QString::number(i) + " done " + t; }, Qt::DirectConnection);
        QObject::connect(
            &by_line, &LineTranslateWorker::failed, &by_line,
            [&](int i, const QString& m) { line_results << QString::number(i) + " failed " + m; },
            Qt::DirectConnection);
        run(by_line);
        // The caller owns the worker this returns. Its signals carry no index, hence the separate
        // expectation below.
        std::unique_ptr<TranslateWorker> by_text(new_text_translate_worker("友達", Config(), services));
        QObject::connect(
            by_text.get(), &TranslateWorker::done, by_text.get(), [&](const QString& t) { text_results << "done " + t; },
            Qt::DirectConnection);
        QObject::connect(
            by_text.get(), &TranslateWorker::failed, by_text.get(),
            [&](const QString& m) { text_results << "failed " + m; }, Qt::DirectConnection);
        run(*by_text);
        const QString want = c.want_failed.isEmpty() ? "done " + c.want_done : "failed " + c.want_failed;
        EXPECT_EQ(line_results, QStringList{"7 " + want}) << c.name;
        EXPECT_EQ(text_results, QStringList{want}) << c.name;
    }
}

TEST_F(Workers, AutoSaveSendsItsArgumentsAndReportsEveryError) {
    std::optional<sorvane::services::AnkiNote> sent;
    std::function<void()> anki_error;
    services.add_note = [&](const Config&, const sorvane::services::AnkiNote& note) -> qint64 {
        // Thrown before the note is stored, so sent holds the last note that was accepted.
        if (anki_error) anki_error();
        sent = note;
        return 1;
    };
    services.sentence_reading = [](const QString& s) { return "reading of " + s; };
    services.sentence_kana = [](const QString& s) { return "kana of " + s; };
    // 食べた: the dictionary form carries its own reading.
    const Token ate{"食べた", "食べる", "たべた", "動詞", {}, "たべる", "食べる"};

    // Builds a new worker on each call, after the test has changed the services, and returns all
    // the signals it sent.
    auto save = [&](const QString& sentence) {
        QStringList results;
        AutoSaveWorker worker(ate, "to eat", "Ichidan verb", sentence, "", Config(), services);
        QObject::connect(
            &worker, &AutoSaveWorker::done, &worker, [&](const QString& w) { results << "done " + w; },
            Qt::DirectConnection);
        QObject::connect(
            &worker, &AutoSaveWorker::failed, &worker, [&](const QString& m) { results << "failed " + m; },
            Qt::DirectConnection);
        run(worker);
        return results;
    };

    // The signal names the word as it stood in the text, while the note below is filed under its
    // dictionary form.
    EXPECT_EQ(save(""), QStringList{"done 食べた"});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->word, "食べる");
    EXPECT_EQ(sent->reading, "たべる");
    EXPECT_EQ(sent->meaning, "to eat");
    EXPECT_EQ(sent->pos, "Ichidan verb");
    EXPECT_EQ(sent->sentence, "");
    EXPECT_EQ(sent->sentence_translation, "");
    // Without a sentence both fields stay empty; passing the empty string on to the fakes would
    // have given "reading of " and "kana of ".
    EXPECT_EQ(sent->sentence_reading, "");
    EXPECT_EQ(sent->sentence_kana, "");
    EXPECT_EQ(sent->word_furigana, "食べる[たべる]");

    save("ご飯を食べた。");
    EXPECT_EQ(sent->sentence_reading, "reading of ご飯を食べた。");
    EXPECT_EQ(sent->sentence_kana, "kana of ご飯を食べた。");

    anki_error = [] { throw sorvane::services::AnkiError("Couldn't reach AnkiConnect."); };
    // Unlike the scan and translation workers, this one adds no prefix, whatever the type of the
    // exception.
    EXPECT_EQ(save("x"), QStringList{"failed Couldn't reach AnkiConnect."});
    anki_error = [] { throw std::runtime_error("disk full"); };
    EXPECT_EQ(save("x"), QStringList{"failed disk full"});
    // With adding notes working again, the last failure must come from the sentence reading, which
    // fails the save instead of leaving the field empty.
    anki_error = nullptr;
    services.sentence_reading = [](const QString&) -> QString { throw std::runtime_error("analyser gone"); };
    EXPECT_EQ(save("x"), QStringList{"failed analyser gone"});
}

}  // namespace
