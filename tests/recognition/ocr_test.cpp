/*
 * These tests cover the front that sends an image to an OCR engine by mode, prepares it for a line
 * scan, and turns the engine's words into text or boxes. A scripted system engine records each
 * image, language and layout it receives and returns fixed lines, so both directions can be
 * checked. The fixture installs it through system_ocr_engines(), where it is bound on first use
 * and then kept. The last tests run the same recognition through worker threads and look at the
 * signals they emit.
 */
#include "recognition/ocr.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainter>
#include <QSignalSpy>
#include <mutex>
#include <stdexcept>

#include "recognition/lanczos.h"
#include "recognition/system_ocr.h"
#include "support/test_helpers.h"

using namespace sorvane::recognition;

namespace {

// A scripted system engine that records what it was handed.
class FakeOcr : public SystemOcrEngine {
public:
    SystemOcrResult result;
    std::string error;  // thrown from recognize() when not empty
    QList<QSize> sizes;
    QList<QImage::Format> formats;
    QStringList langs;
    QList<SystemOcrLayout> layouts;
    QList<QImage> images;
    // Decides the pixel format the line scan hands over; see reads_grey().
    bool grey = false;
    QStringList preloads;
    QList<double> releases;

    bool reads_grey() const override { return grey; }
    void preload(const QString& lang) override { preloads.append(lang); }
    // Only the requested idle time is recorded; the fake has nothing to release.
    bool release_idle(double idle_after_seconds) override {
        releases.append(idle_after_seconds);
        return false;
    }

    QString name() const override { return QStringLiteral("Fake OCR"); }
    QString language_data_hint() const override { return QStringLiteral("Install the fake data."); }
    // The call is recorded before the scripted error is thrown, so a failing call leaves its
    // traces too. The mutex is there because a worker calls this from its own thread.
    SystemOcrResult recognize(QImage image, const QString& lang, const SystemOcrHints& hints) override {
        std::lock_guard lock(mutex_);
        sizes.append(image.size());
        layouts.append(hints.layout);
        images.append(image);
        formats.append(image.format());
        langs.append(lang);
        if (!error.empty()) throw std::runtime_error(error);
        return result;
    }

private:
    std::mutex mutex_;
};

// The default 3 x 3 box suits tests that don't look at positions: undone from a threefold
// enlargement it is still a 1 x 1 box.
SystemOcrWord word(const char* text, QRectF rect = {0, 0, 3, 3}) { return {QString::fromUtf8(text), rect}; }

// An empty list gives a line without words, which recognition and the line scan treat differently.
SystemOcrLine line(std::initializer_list<SystemOcrWord> words) { return {QList<SystemOcrWord>(words)}; }

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

// Neither engine is part of this build.
const QString kMangaMissing = QStringLiteral("Manga OCR is not included in this build.");
const QString kPaddleMissing = QStringLiteral("Paddle OCR is not included in this build.");

class OcrFront : public ::testing::Test {
protected:
    std::shared_ptr<FakeOcr> fake = std::make_shared<FakeOcr>();
    int bindings = 0;

    void SetUp() override {
        // The factory counts its calls, so bindings tells how often an engine was looked up, not
        // how often it was used.
        system_ocr_engines().replace([this] {
            ++bindings;
            return fake;
        });
    }
    void TearDown() override { system_ocr_engines().reset(); }

    // The system engine's answer, or the OcrError text of whichever engine ran.
    template <class Fn>
    QString outcome(Fn&& fn) {
        // "system" only means that nothing was thrown, so tests that care which engine ran also
        // look at what the fake recorded. Exceptions other than OcrError are not caught and fail
        // the test.
        try {
            fn();
            return QStringLiteral("system");
        } catch (const OcrError& e) {
            return e.message();
        }
    }
};

}  // namespace

TEST_F(OcrFront, RecognizeDispatchesByExactIdentifier) {
    fake->result.lines = {line({word("字")})};
    struct Case {
        QString mode;
        QString engine;
    };
    // Only the exact lower-case identifiers reach the manga and Paddle engines. An empty, misspelt
    // or differently capitalised mode falls back to the system engine instead of failing.
    const Case cases[] = {
        {QStringLiteral("regular"), QStringLiteral("system")},
        {QStringLiteral("REGULAR"), QStringLiteral("system")},
        {QString(), QStringLiteral("system")},
        {QStringLiteral("reguler"), QStringLiteral("system")},
        {QStringLiteral("Manga"), QStringLiteral("system")},
        {QStringLiteral("manga"), kMangaMissing},
        {QStringLiteral("paddle"), kPaddleMissing},
        {QStringLiteral("paddle_fast"), kPaddleMissing},
    };
    for (const Case& c : cases) {
        // The fake's lists grow with each call, so they are cleared to leave just this case's
        // entries.
        fake->sizes.clear();
        fake->langs.clear();
        EXPECT_EQ(outcome([&] { recognize(blank(20, 10), c.mode); }), c.engine) << c.mode.toStdString();
        if (c.engine == QStringLiteral("system")) {
            // Plain recognition reads the image as it is, in Japanese.
            EXPECT_EQ(fake->sizes, QList<QSize>{QSize(20, 10)});
            EXPECT_EQ(fake->langs, QStringList{QStringLiteral("ja")});
        } else {
            EXPECT_TRUE(fake->sizes.isEmpty()) << c.mode.toStdString();
        }
    }
}

TEST_F(OcrFront, ScanLinesDispatchAndUpscale) {
    fake->result.lines = {line({word("字")})};
    // Unlike recognize(), the line scan has no manga path: "manga" goes to the system engine, as
    // does the wrongly capitalised "Paddle". All three calls enlarge 200 x 50 threefold to 600 x
    // 150, and the language is Japanese unless one is given.
    EXPECT_EQ(outcome([&] { scan_lines(blank(200, 50)); }), QStringLiteral("system"));
    EXPECT_EQ(outcome([&] { scan_lines(blank(200, 50), QStringLiteral("manga")); }), QStringLiteral("system"));
    EXPECT_EQ(outcome([&] { scan_lines(blank(200, 50), QStringLiteral("Paddle"), QStringLiteral("en")); }),
              QStringLiteral("system"));
    EXPECT_EQ(fake->sizes, QList<QSize>(3, QSize(600, 150)));
    EXPECT_EQ(fake->langs, (QStringList{QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("en")}));

    fake->sizes.clear();
    EXPECT_EQ(outcome([&] { scan_lines(blank(200, 50), QStringLiteral("paddle")); }), kPaddleMissing);
    EXPECT_EQ(outcome([&] { scan_lines(blank(200, 50), QStringLiteral("paddle_fast"), QStringLiteral("ja")); }),
              kPaddleMissing);
    // A mode that belongs to Paddle must not fall back to the system engine when Paddle is
    // missing.
    EXPECT_TRUE(fake->sizes.isEmpty());
}

// The line scan's enlargement has nine times the pixels: an engine that reads
// grey gets it in 8-bit grey; plain recognition gets the image as it is.
TEST_F(OcrFront, ScanEnlargesInGreyWhereTheEngineReadsGrey) {
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey);
        fake->grey = grey;
        fake->sizes.clear();
        fake->formats.clear();
        scan_lines(blank(200, 50));
        recognize_regular(blank(200, 50));
        // The entries follow the order of the calls, the enlarged scan first and plain recognition
        // second. Only the first changes format with the engine's answer.
        EXPECT_EQ(fake->sizes, (QList<QSize>{QSize(600, 150), QSize(200, 50)}));
        EXPECT_EQ(fake->formats,
                  (QList<QImage::Format>{grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888,
                                         QImage::Format_RGB888}));
    }
}

namespace {

// `text` at `px` pixels, dark on light or light on dark, with room around.
QImage rendered(int px, bool light, QSize size) {
    // With light set, the text is light and the ground dark, which is the case the scan has to
    // invert.
    QImage image(size, QImage::Format_RGB888);
    image.fill(light ? QColor(20, 24, 40) : QColor(245, 245, 240));
    QPainter p(&image);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(px);
    p.setFont(font);
    p.setPen(light ? QColor(240, 240, 240) : QColor(20, 20, 20));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("日本語のテキスト"));
    return image;
}

}  // namespace

// The engine gets glyphs of about 40 px whatever their size on screen (at
// most three times larger, at most half as large); a box or strip comes
// as dark text with a margin, to be read as a block.
TEST_F(OcrFront, ScanSizesGlyphsAndReadsBoxesAsBlocksOfDarkText) {
    // rendered() asks for this family by name. If Qt doesn't know it, it draws with a substitute
    // whose glyphs may have another size, and the scales below depend on glyph size.
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    fake->grey = true;
    struct Case {
        const char* name;
        int px;
        bool light;
        QSize size;
        ScanLayout layout;
        double least, most;  // engine pixels per image pixel, margin left out
        SystemOcrLayout want;
    };
    // The ranges follow from 40 px divided by the glyph size, within the two bounds: 36 px text
    // needs about 1.1 and 28 px text about 1.4, while 96 px text would need about 0.42 and is held
    // at one half. The box that is taller than wide is the one expected as a vertical block.
    const Case cases[] = {
        {"14 px screen", 14, false, QSize(200, 40), ScanLayout::Screen, 2.9, 3.0, SystemOcrLayout::Page},
        {"36 px screen", 36, false, QSize(400, 80), ScanLayout::Screen, 1.0, 1.5, SystemOcrLayout::Page},
        {"96 px screen", 96, false, QSize(900, 160), ScanLayout::Screen, 0.5, 0.6, SystemOcrLayout::Page},
        {"light box", 28, true, QSize(320, 80), ScanLayout::Box, 1.2, 1.9, SystemOcrLayout::Block},
        {"tall box", 28, false, QSize(60, 200), ScanLayout::Box, 0.5, 3.0, SystemOcrLayout::VerticalBlock},
        {"strip", 28, false, QSize(340, 64), ScanLayout::Strip, 1.2, 1.9, SystemOcrLayout::Block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->sizes.clear();
        fake->images.clear();
        fake->layouts.clear();
        scan_lines(rendered(c.px, c.light, c.size), REGULAR, QStringLiteral("ja"), c.layout);
        ASSERT_EQ(fake->sizes.size(), 1);
        EXPECT_EQ(fake->layouts, QList<SystemOcrLayout>{c.want});
        // Engine size = (image size + twice the margin) x scale.
        const QSize got = fake->sizes[0];
        // The margin is the same on all sides, so it cancels out when height is taken from width,
        // leaving the scale alone. This needs images that are not square. For example, a 320 x 80
        // box with a margin of 8 at scale 1.5 arrives as 504 x 144: 360 / 240 gives 1.5, and (504
        // / 1.5 - 320) / 2 gives the margin of 8.
        const double scale =
            double(got.width() - got.height()) / double(c.size.width() - c.size.height());
        const double margin = (got.width() / scale - c.size.width()) / 2;
        // The small allowance covers the rounding of the engine's image to whole pixels.
        EXPECT_GE(scale, c.least - 0.02);
        EXPECT_LE(scale, c.most + 0.02);
        if (c.layout == ScanLayout::Screen)
            EXPECT_NEAR(margin, 0, 1);
        else
            EXPECT_GE(margin, 5);
        // The ground reaches the engine light, the text dark.
        const QImage& seen = fake->images[0];
        // A pixel next to the corner lies in the ground, clear of the centred text. In the "light
        // box" case the ground was drawn dark, so a bright value here shows the image was
        // inverted.
        EXPECT_GT(qGray(seen.pixel(1, 1)), 128);
    }
}

TEST_F(OcrFront, PreloadAndIdleReleaseReachTheSystemEngine) {
    unload_idle(60);
    EXPECT_EQ(bindings, 0);  // the idle check binds nothing
    preload_system_ocr();
    EXPECT_EQ(bindings, 1);
    EXPECT_EQ(fake->preloads, QStringList{QStringLiteral("ja")});
    // Now that an engine is bound it receives the idle time. The list holds 90 alone, because the
    // call with 60 came before there was an engine to ask.
    unload_idle(90);
    EXPECT_EQ(fake->releases, QList<double>{90.0});
}

TEST_F(OcrFront, RecognizeRegularJoinsWordsAndKeepsWordlessLines) {
    EXPECT_EQ(recognize_regular(blank(8, 8)), QString());

    // Words are joined without a space and lines with a newline. A line without words still counts
    // as an empty line, hence the two newlines in a row.
    fake->result.lines = {line({word("A")}), line({}), line({word("C")})};
    EXPECT_EQ(recognize_regular(blank(8, 8)), QStringLiteral("A\n\nC"));

    fake->result.lines = {line({word("日"), word("本"), word("語")}), line({word("です")})};
    EXPECT_EQ(recognize_regular(blank(8, 8)), QStringLiteral("日本語\nです"));
}

// What the engine itself doubts in a box or a click strip is the scene or
// the frame read as text: such lines go, and words of marks or Latin at a
// line's ends; kana and kanji (a name tag, a box's last glyph) may be
// doubted more. A screen keeps everything.
TEST_F(OcrFront, LinesTheEngineDoubtsLeaveBoxesButNotScreens) {
    // Builds a word with the engine's confidence in it; the tests below use values from 5 to 95.
    auto sure = [](const char* text, double confidence) {
        SystemOcrWord w = word(text);
        w.confidence = confidence;
        return w;
    };
    fake->result.lines = {
        line({sure("ーー", 25), sure("|", 60), sure("画", 30)}),                  // made up
        line({sure("A", 12), sure("雨が", 95), sure("降る", 90), sure("_", 5)}),  // made-up ends
        line({sure("葵", 30)}),                                                   // a doubted name
        line({sure("N", 30)}),
        line({sure("今日は", 92), sure("二", 11), sure("日", 5)}),  // doubted kana and kanji stay
    };
    // Boxes and strips follow the same rule. The first line goes although its "|" has 60, and "N"
    // goes at 30 where the kanji "葵" stays at the same 30. In the second line only the ends "A"
    // and "_" are cut off.
    for (const ScanLayout layout : {ScanLayout::Box, ScanLayout::Strip}) {
        QStringList read;
        for (const OcrLine& l : scan_lines(blank(40, 20), REGULAR, QStringLiteral("ja"), layout)) read.append(l.text);
        EXPECT_EQ(read, (QStringList{"雨が降る", "葵", "今日は二日"}));
    }
    // Without a layout argument the scan treats the image as a screen, so all five lines come
    // back, even the lone "N".
    EXPECT_EQ(scan_lines(blank(40, 20)).size(), 5);
}

TEST_F(OcrFront, UnpairedSurrogatesAreReplacedOnTheWayOut) {
    // A high surrogate ends the first word and a low one sits inside the second, each without its
    // partner. The "x" between them matters: side by side they would form a valid pair once the
    // words are joined. The proper pair at the end must survive, and each lone half becomes one
    // U+FFFD in the line's text and in its units alike.
    const QString lone = QStringLiteral("猫") + QChar(0xD800);
    fake->result.lines = {{{{lone, {0, 0, 3, 3}}, {QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("𠮷"), {3, 0, 3, 3}}}}};
    const QString cleaned = QStringLiteral("猫\uFFFDx\uFFFD𠮷");
    EXPECT_EQ(recognize(blank(8, 8), QStringLiteral("regular")), cleaned);
    const QList<OcrLine> lines = scan_lines(blank(8, 8));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, cleaned);
    ASSERT_EQ(lines[0].units.size(), 2);
    EXPECT_EQ(lines[0].units[0].text + lines[0].units[1].text, cleaned);
}

TEST_F(OcrFront, ScanMapsBoxesBackPerValueHalfToEven) {
    // The scan enlarged the image threefold, so each of x, y, width and height is divided by 3 and
    // rounded by itself, halves going to the even number. The first word's 22.5 and 31.5 become
    // 7.5 and 10.5, which round to 8 and 10; the second word's height of 1.5 becomes 0.5 and
    // rounds to 0.
    fake->result.lines = {
        line({word("日", {22.5, 31.5, 30, 45}), word("本", {32, 0, 31.5, 1.5}), word("", {3, 3, 3, 3}),
              word("語", {0.0, 4.5, 13.5, 7.5})}),
        line({}),
        line({word(""), word("")}),
        line({word("A", {300, 600, 60, 90})}),
    };
    const QList<OcrLine> lines = scan_lines(blank(200, 50));
    // Lines without any text are dropped, but an empty word within a line that has text stays as a
    // unit. The last box lies outside the 200 x 50 image and is passed on without being clipped.
    const QList<OcrLine> expected = {
        {QStringLiteral("日本語"),
         {{QStringLiteral("日"), QRect(8, 10, 10, 15)},
          {QStringLiteral("本"), QRect(11, 0, 10, 0)},
          {QString(), QRect(1, 1, 1, 1)},
          {QStringLiteral("語"), QRect(0, 2, 4, 2)}}},
        {QStringLiteral("A"), {{QStringLiteral("A"), QRect(100, 200, 20, 30)}}},
    };
    EXPECT_EQ(lines, expected);

    fake->result.lines.clear();
    EXPECT_TRUE(scan_lines(blank(200, 50)).isEmpty());
}

TEST_F(OcrFront, EngineFailuresBecomeOcrErrors) {
    fake->error = "no language data";
    // The message is put together from the engine's name, the text of its error and its language
    // data hint.
    const QString expected = QStringLiteral("Fake OCR failed (no language data). Install the fake data.");
    EXPECT_EQ(outcome([&] { recognize_regular(blank(8, 8)); }), expected);
    EXPECT_EQ(outcome([&] { scan_lines(blank(8, 8)); }), expected);

    // The engine's own error stays attached as the cause.
    try {
        recognize_regular(blank(8, 8));
        FAIL();
    } catch (const OcrError& e) {
        try {
            // rethrow_if_nested() returns quietly when no cause is attached, so reaching the next
            // line means the cause was lost.
            std::rethrow_if_nested(e);
            FAIL() << "no cause";
        } catch (const std::runtime_error& cause) {
            EXPECT_STREQ(cause.what(), "no language data");
        }
    }
}

TEST_F(OcrFront, FailedBindingIsRetriedAndSuccessfulOneKept) {
    // The first call fails to bind and must not be remembered as final. The second binds, and the
    // third reuses that engine, so three uses make two bindings.
    bool available = false;
    system_ocr_engines().replace([&]() -> std::shared_ptr<SystemOcrEngine> {
        ++bindings;
        if (!available) throw std::runtime_error("library missing");
        return fake;
    });
    EXPECT_EQ(outcome([&] { recognize_regular(blank(8, 8)); }),
              QStringLiteral("The system OCR engine isn't installed (library missing)."));
    available = true;
    EXPECT_EQ(outcome([&] { recognize_regular(blank(8, 8)); }), QStringLiteral("system"));
    EXPECT_EQ(outcome([&] { scan_lines(blank(8, 8)); }), QStringLiteral("system"));
    EXPECT_EQ(bindings, 2);
}

namespace {

// A worker whose recognition throws what the test asks for.
class ScriptedWorker : public OcrWorker {
public:
    std::function<QString()> script;
    using OcrWorker::OcrWorker;

protected:
    // Called on the worker's thread; the image and mode are ignored, as the script alone decides
    // the outcome.
    QString read(const QImage&, const QString&) override { return script(); }
};

struct Signals {
    QStringList done, failed;
};

Signals run_worker(OcrWorker& worker) {
    // The spies are attached before the start, or a quick worker could emit its signal unseen.
    QSignalSpy done(&worker, &OcrWorker::done);
    QSignalSpy failed(&worker, &OcrWorker::failed);
    worker.start();
    EXPECT_TRUE(sorvane::testing::joined(worker));
    // Delivers whatever the worker's thread queued for this one before the spies are read.
    QCoreApplication::processEvents();
    Signals s;
    for (const auto& args : done) s.done.append(args.at(0).toString());
    for (const auto& args : failed) s.failed.append(args.at(0).toString());
    return s;
}

}  // namespace

TEST_F(OcrFront, WorkerEmitsExactlyOneSignal) {
    struct Case {
        const char* name;
        std::function<QString()> script;
        QStringList done, failed;
    };
    // Finding no text is a success and emits done with an empty string. An OcrError's message is
    // passed on unchanged, while other exceptions get the prefix "OCR failed: ", which stays even
    // when the exception has no text.
    const Case cases[] = {
        {"text", [] { return QStringLiteral("日本語"); }, {QStringLiteral("日本語")}, {}},
        {"no text found", [] { return QString(); }, {QString()}, {}},
        {"OcrError word for word",
         []() -> QString { throw OcrError("manga-ocr isn't installed."); },
         {},
         {QStringLiteral("manga-ocr isn't installed.")}},
        {"other error",
         []() -> QString { throw std::runtime_error("disk on fire"); },
         {},
         {QStringLiteral("OCR failed: disk on fire")}},
        {"other error without text",
         []() -> QString { throw std::runtime_error(""); },
         {},
         {QStringLiteral("OCR failed: ")}},
    };
    for (const Case& c : cases) {
        ScriptedWorker worker(blank(8, 8), QStringLiteral("regular"));
        worker.script = c.script;
        const Signals s = run_worker(worker);
        EXPECT_EQ(s.done, c.done) << c.name;
        EXPECT_EQ(s.failed, c.failed) << c.name;
    }
}

TEST_F(OcrFront, WorkerRunsTheChosenEngine) {
    fake->result.lines = {line({word("日本")}), line({word("語")})};
    // The plain OcrWorker takes the same route as recognize(): its mode picks the engine, and an
    // engine that is not there ends in failed without a done.
    OcrWorker regular(blank(8, 8), QStringLiteral("regular"));
    EXPECT_EQ(run_worker(regular).done, QStringList{QStringLiteral("日本\n語")});

    OcrWorker manga(blank(8, 8), QStringLiteral("manga"));
    const Signals s = run_worker(manga);
    EXPECT_EQ(s.failed, QStringList{kMangaMissing});
    EXPECT_TRUE(s.done.isEmpty());
}
