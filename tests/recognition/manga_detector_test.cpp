/*
 * Checks the manga text detector at three depths. A fixture puts a file at the model path and
 * installs a scripted session through override_detector, so the filtering, padding and error
 * wrapping of detect_regions and detect_blocks can be compared with hand-written tensors. The
 * helpers behind them, runs, split_lines and reading_order, are called directly on small drawn
 * images and blocks. The last two tests go without the fake session and load model files through
 * OpenCV. The override outlives a test, so whoever sets it puts the defaults back at the end.
 */
#include "recognition/manga_detector.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <thread>

#include "recognition/manga_detector_lines.h"

using namespace sorvane::recognition;
using sorvane::recognition::detail::SplitLine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Detection {
    double label;
    double score;
    double x0, y0, x1, y1;
};

// The model's three outputs for a list of detections.
std::vector<DetectorTensor> outputs_of(const std::vector<Detection>& detections) {
    const auto n = std::int64_t(detections.size());
    DetectorTensor labels{{1, n}, {}}, boxes{{1, n, 4}, {}}, scores{{1, n}, {}};
    for (const Detection& d : detections) {
        labels.values.push_back(d.label);
        scores.values.push_back(d.score);
        boxes.values.insert(boxes.values.end(), {d.x0, d.y0, d.x1, d.y1});
    }
    // Tests change single outputs by position, so this order matters: 0 labels, 1 boxes, 2 scores.
    return {labels, boxes, scores};
}

// A scripted session that records what it was fed.
class FakeSession : public DetectorSession {
public:
    std::vector<DetectorTensor> outputs = outputs_of({});
    std::string error;  // thrown from run() when not empty
    std::vector<float> images;
    std::int64_t width = -1, height = -1;

    std::vector<DetectorTensor> run(const std::vector<float>& in, std::int64_t w, std::int64_t h) override {
        images = in;
        width = w;
        height = h;
        if (!error.empty()) throw std::runtime_error(error);
        return outputs;
    }
};

// Only DetectorError is caught. A call that throws nothing gives the fixed text, which then fails
// the comparison; an exception of another type escapes to the test.
std::string message_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DetectorError& e) {
        return e.what();
    }
    return "no DetectorError";
}

// rethrow_if_nested does nothing for an exception that carries no cause, so reaching the last line
// means none was attached.
bool has_nested_cause(const std::exception& e) {
    try {
        std::rethrow_if_nested(e);
    } catch (...) {
        return true;
    }
    return false;
}

QImage page(int w, int h, QColor color = Qt::white) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    return image;
}

class MangaDetector : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString model = dir.filePath(QStringLiteral("detector.onnx"));
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    int creations = 0;
    int threads = 0;
    std::string creation_error;  // the next creation throws this when not empty

    // The file only has to exist, since the factory installed by use_model doesn't open it.
    // Without it the detector would report a missing model before asking for a session.
    void SetUp() override {
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stand-in");
        file.close();
        use_model(model);
    }
    // Two empty arguments bring back the default path and backend. The installed factory holds
    // this fixture's address, so it must not stay in place after the test.
    void TearDown() override { detail::override_detector({}, {}); }

    void use_model(const QString& path) {
        detail::override_detector(path, [this](const QString&, int t) -> std::shared_ptr<DetectorSession> {
            ++creations;
            threads = t;
            // exchange empties the text before the throw, so one scripted failure is followed by a
            // success.
            if (!creation_error.empty()) throw std::runtime_error(std::exchange(creation_error, {}));
            return session;
        });
    }
};

}  // namespace

// Availability depends on the path alone: both entry points give the same message, and the factory
// is not called at all.
TEST_F(MangaDetector, MissingModelIsReportedWithoutLoadingAnything) {
    // The shipped model is not part of the source tree.
    detail::override_detector({}, [this](const QString&, int) {
        ++creations;
        return session;
    });
    EXPECT_TRUE(model_path().endsWith(QStringLiteral("/assets/models/manga_text_detector.onnx")));
    EXPECT_FALSE(is_available());
    const std::string expected = "The manga detector model is missing (" + model_path().toStdString() + ").";
    EXPECT_EQ(message_of([] { detail::detect_regions(page(50, 50)); }), expected);
    EXPECT_EQ(message_of([] { detect_blocks(page(50, 50)); }), expected);
    EXPECT_EQ(creations, 0);

    // A folder in the model's place is no model either.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.onnx")));
    use_model(dir.filePath(QStringLiteral("folder.onnx")));
    EXPECT_FALSE(is_available());
    EXPECT_EQ(creations, 0);
}

// A failed creation must leave nothing behind. The first call throws, the second creates the
// session and the third gets that one back: two creations for three calls.
TEST_F(MangaDetector, FailedCreationIsTriedAgainAndASessionIsMadeOnce) {
    EXPECT_TRUE(is_available());
    creation_error = "runtime not found";
    try {
        detail::get_session();
        FAIL() << "no error";
    } catch (const DetectorError& e) {
        EXPECT_STREQ(e.what(), "Couldn't load the manga detector (runtime not found).");
        EXPECT_TRUE(has_nested_cause(e));
    }
    EXPECT_EQ(detail::get_session(), session);
    EXPECT_EQ(detail::get_session(), session);
    EXPECT_EQ(creations, 2);
    const unsigned n = std::thread::hardware_concurrency();
    // Half the hardware threads, but at least one: 8 gives 4, while 1 gives 0 and is raised to 1.
    // A count of 0 means unknown and is taken as 4, giving 2.
    EXPECT_EQ(threads, std::max(1, int(n ? n : 4) / 2));
}

// The steps have a fixed order: score and label test, rounding, 3 pixels of padding on each side,
// clamping to the page, then the minimum size. The empty box at 50 grows to 47..53 and stays; the
// one at 0 grows to -3..3, is cut to 0..3 and is dropped.
TEST_F(MangaDetector, DetectionsAreFilteredRoundedPaddedAndClamped) {
    session->outputs = outputs_of({
        {1, 0.4, 10, 10, 30, 30},          // a score of exactly 0.4 passes
        {2, 0.39999, 10, 10, 30, 30},      // below it
        {0, 0.99, 10, 10, 30, 30},         // labels other than 1 and 2
        {3, 0.99, 10, 10, 30, 30},         //
        {2, 0.9, 10.5, 11.5, 40.5, 41.5},  // halves to even: 10, 12, 40, 42
        {1, 0.9, 50, 50, 50, 50},          // empty box grows to 6×6
        {1, 0.9, 0, 0, 0, 0},              // ... but not in the corner
        {1, 0.9, -20, -5, 150, 90},        // clamped to the page
        {1, 0.9, kNaN, 10, 30, 30},        // unplaceable boxes are dropped
        {2, 0.9, 10, 10, kInf, 30},        //
        {kNaN, 0.9, 10, 10, 30, 30},       //
        {1, kNaN, 10, 10, 30, 30},         //
        {2.0, 0.5, 60, 40, 90, 70},        // float labels count as integers
        {1, 0.9, 97, 10, 120, 30},         // past the right edge: 94..100 is 6 wide
        {1, 0.9, 98, 10, 120, 30},         // 95..100 is too narrow
    });
    // Results keep the model's order, as sorting for reading belongs to detect_blocks. The second
    // box shows that rounding precedes padding: 11.5 becomes 12, then 9, where padding first would
    // give 8.5 and round to 8.
    const std::vector<PixelBox> expected{{7, 7, 33, 33},  {7, 9, 43, 45},   {47, 47, 53, 53},
                                         {0, 0, 100, 80}, {57, 37, 93, 73}, {94, 7, 100, 33}};
    EXPECT_EQ(detail::detect_regions(page(100, 80)), expected);

    // Outputs of different lengths are walked up to the shortest.
    session->outputs = outputs_of({{1, 0.9, 10, 10, 30, 30}, {1, 0.9, 40, 40, 60, 60}});
    // Two labels and two boxes now stand against one score, so only the first detection is
    // complete.
    session->outputs[2] = {{1, 1}, {0.9}};
    EXPECT_EQ(detail::detect_regions(page(100, 80)), (std::vector<PixelBox>{{7, 7, 33, 33}}));

    session->outputs = outputs_of({});
    EXPECT_TRUE(detail::detect_regions(page(100, 80)).empty());
}

// The 100×50 page fills the whole 640×640 input, so its proportions change. The session is told
// the original page size, not 640.
TEST_F(MangaDetector, SmallPageIsStretchedToTheModelSquareInRgbPlanes) {
    detail::detect_regions(page(100, 50, QColor(255, 0, 51)));
    EXPECT_EQ(session->width, 100);
    EXPECT_EQ(session->height, 50);
    ASSERT_EQ(session->images.size(), size_t(3 * 640 * 640));
    const size_t plane = 640 * 640;
    // First pixel, centre and last pixel of a plane: plane / 2 + 320 is row 320, column 320. Had
    // the proportions been kept, filler would show at one of the ends.
    for (size_t at : {size_t(0), plane / 2 + 320, plane - 1}) {
        EXPECT_FLOAT_EQ(session->images[at], 1.0f);
        EXPECT_FLOAT_EQ(session->images[plane + at], 0.0f);
        // 51 / 255 is 0.2, so values are scaled to 0..1. Three different channel values also
        // reveal swapped planes.
        EXPECT_FLOAT_EQ(session->images[2 * plane + at], 0.2f);
    }
}

// Each case spoils one thing in an otherwise valid answer. Errors thrown by run() and faults found
// afterwards in its tensors get the same wrapping, so callers have one exception type to handle.
TEST_F(MangaDetector, RunFailuresAndMalformedOutputsBecomeDetectorErrors) {
    struct Case {
        std::function<void(FakeSession&)> setup;
        std::string message;
    };
    const Case cases[] = {
        {[](FakeSession& s) { s.error = "out of memory"; }, "Manga detector failed (out of memory)."},
        {[](FakeSession& s) { s.outputs.pop_back(); }, "Manga detector failed (expected 3 outputs, got 2)."},
        {[](FakeSession& s) { s.outputs.push_back(s.outputs[0]); },
         "Manga detector failed (expected 3 outputs, got 4)."},
        {[](FakeSession& s) {
             s.outputs[1] = {{1, 1, 3}, {1, 2, 3}};
         },
         "Manga detector failed (the boxes do not have four values each)."},
        {[](FakeSession& s) {
             // The shape promises five labels and one is present; relying on the shape would read
             // past the end of values.
             s.outputs[0] = {{1, 5}, {1}};
         },
         "Manga detector failed (an output holds fewer values than its shape says)."},
    };
    for (const Case& c : cases) {
        // Both fields are set afresh for each case. A left-over error would make run() throw
        // before the changed outputs are returned.
        session->error.clear();
        session->outputs = outputs_of({{1, 0.9, 10, 10, 30, 30}});
        c.setup(*session);
        EXPECT_EQ(message_of([] { detail::detect_regions(page(100, 80)); }), c.message);
    }
}

// Runs are half-open pairs: flags 1 and 2 give {1, 3}. A run still open at the last flag has to be
// closed at the vector's size, as in {4, 5} and {0, 3}.
TEST(MangaLines, RunsOfFlags) {
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(detail::runs({false, true, true, false, true}), (Runs{{1, 3}, {4, 5}}));
    EXPECT_EQ(detail::runs({false, false}), Runs{});
    EXPECT_EQ(detail::runs({}), Runs{});
    EXPECT_EQ(detail::runs({true, true, true}), (Runs{{0, 3}}));
}

namespace {

const cv::Scalar kWhite(255, 255, 255), kBlack(0, 0, 0);

// Square glyphs of `side` pixels in a row (or a column) every side + 5 pixels.
void glyphs(cv::Mat& crop, int x, int y, int count, bool down, cv::Scalar ink = kBlack, int side = 10) {
    for (int i = 0; i < count; ++i) {
        const int gx = down ? x : x + i * (side + 5), gy = down ? y + i * (side + 5) : y;
        cv::rectangle(crop, cv::Rect(gx, gy, side, side), ink, cv::FILLED);
    }
}

cv::Mat blank_crop(int w, int h, cv::Scalar ground = kWhite) { return cv::Mat(h, w, CV_8UC3, ground); }

std::vector<PixelBox> rects_of(const std::vector<SplitLine>& lines) {
    std::vector<PixelBox> out;
    for (const SplitLine& l : lines) out.push_back(l.rect);
    return out;
}

}  // namespace

// The expected boxes are the ink plus uneven padding: 2 pixels at both ends along the line, 3
// before and 4 after across it. A glyph at 15..25 by 10..20 thus gives {13, 7, 27, 24}; for
// columns the axes trade places. When nothing counts as a line, the whole crop comes back as one,
// so callers still get something to read.
TEST(MangaLines, SplitLinesFindsLinesAndColumnsInReadingOrder) {
    struct Case {
        const char* name;
        std::function<cv::Mat()> crop;
        bool vertical;
        std::vector<PixelBox> expected;
    };
    const Case cases[] = {
        {"no ink", [] { return blank_crop(40, 30); }, false, {{0, 0, 40, 30}}},
        {"specks only",
         [] {
             cv::Mat c = blank_crop(40, 30);
             for (int x = 2; x < 38; x += 6) cv::rectangle(c, cv::Rect(x, 10, 3, 3), kBlack, cv::FILLED);
             return c;
         },
         false,
         {{0, 0, 40, 30}}},
        {"one dash: too little ink for a line",
         [] {
             cv::Mat c = blank_crop(40, 30);
             cv::rectangle(c, cv::Rect(10, 10, 12, 3), kBlack, cv::FILLED);
             return c;
         },
         false,
         {{0, 0, 40, 30}}},
        {"one glyph: ink of exactly one squared glyph size is kept",
         [] {
             cv::Mat c = blank_crop(40, 30);
             glyphs(c, 15, 10, 1, false);
             return c;
         },
         false,
         {{13, 7, 27, 24}}},
        {"a stroke of exactly three glyph sizes belongs to the line",
         [] {
             cv::Mat c = blank_crop(100, 30);
             glyphs(c, 10, 10, 3, false);
             // With 10-pixel glyphs the limit is 30. This stroke ends at 85 and the box at 87, so
             // it was counted; one pixel longer, in the next case, and the box ends at 52, just
             // after the last glyph.
             cv::rectangle(c, cv::Rect(55, 15, 30, 1), kBlack, cv::FILLED);
             return c;
         },
         false,
         {{8, 7, 87, 24}}},
        {"a longer stroke does not",
         [] {
             cv::Mat c = blank_crop(100, 30);
             glyphs(c, 10, 10, 3, false);
             cv::rectangle(c, cv::Rect(55, 15, 31, 1), kBlack, cv::FILLED);
             return c;
         },
         false,
         {{8, 7, 52, 24}}},
        {"two lines inside a bubble outline, top first",
         [] {
             cv::Mat c = blank_crop(120, 60);
             // The frame's sides cross every row, so counting it as ink would leave no empty row
             // between the two lines.
             cv::rectangle(c, cv::Rect(0, 0, 120, 60), kBlack, 1);
             glyphs(c, 10, 10, 4, false);
             glyphs(c, 10, 35, 4, false);
             return c;
         },
         false,
         {{8, 7, 67, 24}, {8, 32, 67, 49}}},
        {"light text on a dark ground",
         [] {
             // The same drawing with its colours swapped must give the same boxes: ink is what
             // stands out from the ground, not what is dark.
             cv::Mat c = blank_crop(120, 60, kBlack);
             glyphs(c, 10, 10, 4, false, kWhite);
             glyphs(c, 10, 35, 4, false, kWhite);
             return c;
         },
         false,
         {{8, 7, 67, 24}, {8, 32, 67, 49}}},
        {"vertical columns come right to left",
         [] {
             cv::Mat c = blank_crop(60, 120);
             glyphs(c, 10, 10, 4, true);
             // Drawn second but expected first, as x 35 lies to the right of x 10.
             glyphs(c, 35, 10, 4, true);
             return c;
         },
         true,
         {{32, 8, 49, 67}, {7, 8, 24, 67}}},
        {"padding stops at the crop's edges",
         [] {
             // Unclamped, the box would be {-2, -3, 42, 14}. Left and top are cut to 0, while the
             // bottom, 10 + 4, just meets the edge.
             cv::Mat c = blank_crop(60, 14);
             glyphs(c, 0, 0, 3, false);
             return c;
         },
         false,
         {{0, 0, 42, 14}}},
    };
    for (const Case& c : cases) {
        const cv::Mat crop = c.crop();
        const std::vector<SplitLine> lines = detail::split_lines(crop, c.vertical);
        EXPECT_EQ(rects_of(lines), c.expected) << c.name;
        for (const SplitLine& line : lines) {
            // Each line's pixels are the region's own, not the mask's.
            ASSERT_EQ(line.crop.size(), cv::Size(line.rect.width(), line.rect.height())) << c.name;
            // Equal addresses mean that the line is a view into the crop and not a copy, so
            // writing to one would change the other.
            EXPECT_EQ(line.crop.ptr(0), crop.ptr(line.rect.y0, line.rect.x0)) << c.name;
        }
    }
}

namespace {

DetectedBlock block_at(int x0, int y0, int x1, int y1, bool vertical = false) {
    return {vertical, {DetectedLine{{x0, y0, x1, y1}, QImage()}}};
}

}  // namespace

// Blocks are sorted by band, each a fifth of the page height, and within a band by centre from
// right to left. B has the rightmost centre, x 910, and still comes last, because y 200 is the
// first row of band 1.
TEST(MangaLines, ReadingOrderGoesDownBandsAndRightToLeft) {
    // Page 1000 high: bands of 200. Centres: A y 199 (band 0), B y 200 (band 1).
    const DetectedBlock a = block_at(0, 190, 20, 208), b = block_at(900, 190, 920, 210);
    // Same band: C's centre is further right than D's; E and F tie.
    const DetectedBlock c = block_at(600, 10, 700, 30), d = block_at(100, 0, 200, 40);
    // Both centres lie at x 310, and E is expected ahead of F, as in the input. Only E is
    // vertical, which shows that the flag moves with its block.
    const DetectedBlock e = block_at(300, 0, 320, 10, true), f = block_at(290, 5, 330, 15, false);
    const QList<DetectedBlock> sorted = detail::reading_order({b, d, e, a, f, c}, 1000);
    std::vector<PixelBox> order;
    std::vector<bool> vertical;
    for (const DetectedBlock& block : sorted) {
        order.push_back(block.lines.front().rect);
        vertical.push_back(block.vertical);
    }
    EXPECT_EQ(order, (std::vector<PixelBox>{c.lines[0].rect, e.lines[0].rect, f.lines[0].rect, d.lines[0].rect,
                                            a.lines[0].rect, b.lines[0].rect}));
    EXPECT_EQ(vertical, (std::vector<bool>{false, true, false, false, false, false}));

    // A block spans all of its lines; a tiny page still has 1-pixel bands.
    DetectedBlock wide = block_at(0, 0, 10, 1);
    // Judged by its first line alone, this block would have its centre at x 5, y 0 and come before
    // top, whose centre is at x 2.
    wide.lines.append(DetectedLine{{90, 2, 100, 3}, QImage()});  // centre x 50, y 1
    const DetectedBlock right = block_at(60, 1, 70, 2);          // centre x 65, y 1
    const DetectedBlock top = block_at(0, 0, 4, 1);              // centre y 0
    const QList<DetectedBlock> tiny = detail::reading_order({wide, right, top}, 4);
    ASSERT_EQ(tiny.size(), 3);
    EXPECT_EQ(tiny[0].lines.front().rect, top.lines[0].rect);
    EXPECT_EQ(tiny[1].lines.front().rect, right.lines[0].rect);
    EXPECT_EQ(tiny[2].lines.size(), 2);
}

namespace {

// Black square glyphs on a QImage page.
void paint_glyphs(QImage& image, int x, int y, int count, bool down) {
    QPainter p(&image);
    for (int i = 0; i < count; ++i) p.fillRect(down ? x : x + i * 15, down ? y + i * 15 : y, 10, 10, Qt::black);
}

// The detection that yields `region` after padding.
Detection detection_for(const PixelBox& region) {
    return {1, 0.9, double(region.x0 + 3), double(region.y0 + 3), double(region.x1 - 3), double(region.y1 - 3)};
}

}  // namespace

// Bands are 60 pixels high on this 300-pixel page. just_vertical has its centre at y 46, in band
// 0. The other two, at y 230 and 236, share band 3, where centre x 160 comes before 40.
TEST_F(MangaDetector, DetectBlocksCutsRegionsIntoLinesInPageCoordinates) {
    QImage image = page(400, 300);
    const PixelBox horizontal{100, 200, 220, 260};  // two lines, right of the 60×72 block
    paint_glyphs(image, 110, 210, 4, false);
    paint_glyphs(image, 110, 235, 4, false);
    // The three channels differ, so a mix-up of red and blue in the crop would show in the last
    // check.
    image.setPixelColor(112, 212, QColor(200, 30, 60));   // a coloured pixel in a glyph
    // A height of exactly 1.2 times the width still counts as horizontal; vertical needs more.
    const PixelBox exactly_horizontal{10, 200, 70, 272};  // 72 = 1.2 × 60
    const PixelBox just_vertical{300, 10, 360, 83};       // 73 > 1.2 × 60
    session->outputs =
        outputs_of({detection_for(exactly_horizontal), detection_for(horizontal), detection_for(just_vertical)});

    const QList<DetectedBlock> blocks = detect_blocks(image);
    ASSERT_EQ(blocks.size(), 3);
    // Reading order: the top band first, then right to left.
    EXPECT_TRUE(blocks[0].vertical);
    EXPECT_EQ(blocks[0].lines.size(), 1);
    EXPECT_EQ(blocks[0].lines[0].rect, just_vertical);  // a blank region is one whole line
    EXPECT_FALSE(blocks[1].vertical);
    EXPECT_FALSE(blocks[2].vertical);
    EXPECT_EQ(blocks[2].lines[0].rect, exactly_horizontal);

    // Line boxes inside the region moved by its corner; crops in RGB.
    cv::Mat bgr(60, 120, CV_8UC3);
    // Rebuilds the region in BGR, as split_lines takes it, to get reference boxes without going
    // through detect_blocks.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const QColor c = image.pixelColor(100 + x, 200 + y);
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(c.blue()), uchar(c.green()), uchar(c.red()));
        }
    const std::vector<SplitLine> inside = detail::split_lines(bgr, false);
    ASSERT_EQ(blocks[1].lines.size(), qsizetype(inside.size()));
    ASSERT_EQ(inside.size(), size_t(2));
    for (size_t i = 0; i < inside.size(); ++i) {
        const DetectedLine& line = blocks[1].lines[qsizetype(i)];
        const PixelBox& r = inside[i].rect;
        // The region's corner is added to both ends: {8, 7, 67, 24} would become {108, 207, 167,
        // 224} on the page.
        EXPECT_EQ(line.rect, (PixelBox{100 + r.x0, 200 + r.y0, 100 + r.x1, 200 + r.y1}));
        EXPECT_EQ(line.crop.size(), QSize(r.width(), r.height()));
        EXPECT_EQ(line.crop.format(), QImage::Format_RGB888);
    }
    const DetectedLine& first = blocks[1].lines[0];
    EXPECT_EQ(first.crop.pixelColor(112 - first.rect.x0, 212 - first.rect.y0), QColor(200, 30, 60));
}

TEST(MangaDetectorModel, TinyModelRunsThroughOpenCv) {
    const QString fixture = QStringLiteral(SORVANE_TEST_FIXTURES "/tiny_detector.onnx");
    const std::shared_ptr<DetectorSession> session = make_opencv_detector_session(fixture, 2);
    std::vector<float> planes(3 * 640 * 640, 0.0f);
    // The input is three planes in turn, not interleaved pixels: 409600 values of red at 1.0, as
    // many of green at 0.5, and blue left at 0. The scores come back in that order.
    std::fill(planes.begin(), planes.begin() + 640 * 640, 1.0f);
    std::fill(planes.begin() + 640 * 640, planes.begin() + 2 * 640 * 640, 0.5f);
    const std::vector<DetectorTensor> out = session->run(planes, 100, 200);
    // The model's output order, not OpenCV's layer order.
    ASSERT_EQ(out.size(), size_t(3));
    EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(out[0].values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(out[1].shape, (std::vector<std::int64_t>{1, 3, 4}));
    const std::vector<double> boxes{10, 20, 50, 100, 50, 100, 90, 180, 0, 0, 100, 200};
    ASSERT_EQ(out[1].values.size(), boxes.size());
    // The third box is the whole 100×200 page, so boxes come back in page pixels. Floating-point
    // arithmetic calls for the tolerance.
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_NEAR(out[1].values[i], boxes[i], 1e-4);
    ASSERT_EQ(out[2].values.size(), size_t(3));
    EXPECT_NEAR(out[2].values[0], 1.0, 1e-5);
    EXPECT_NEAR(out[2].values[1], 0.5, 1e-5);
    EXPECT_NEAR(out[2].values[2], 0.0, 1e-5);

    // The whole detection path on the real backend: red scores the bubble
    // label, green half as much scores the free-text label, blue is label 3.
    detail::override_detector(fixture, {});
    // Green at 128 / 255 is about 0.50 and passes the 0.4 limit, and each box grows by 3 pixels.
    // In the next check 90 / 255 is about 0.35, so only red's box is left.
    EXPECT_EQ(detail::detect_regions(page(100, 200, QColor(255, 128, 0))),
              (std::vector<PixelBox>{{7, 17, 53, 103}, {47, 97, 93, 183}}));
    EXPECT_EQ(detail::detect_regions(page(100, 200, QColor(255, 90, 0))), (std::vector<PixelBox>{{7, 17, 53, 103}}));
    // There is no fixture here to undo the override.
    detail::override_detector({}, {});
}

// The file exists, so the check for a missing model lets it through and the failure has to come
// from the loader.
TEST(MangaDetectorModel, UnreadableModelFileCannotBeLoaded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.onnx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x0a\xff\xff\xff\xff this is not a model");
    file.close();
    detail::override_detector(path, {});
    const std::string message = message_of([] { detail::get_session(); });
    // rfind with position 0 tests for a prefix. The text after it comes from the backend and isn't
    // fixed here.
    EXPECT_EQ(message.rfind("Couldn't load the manga detector (", 0), 0u) << message;
    detail::override_detector({}, {});
}
