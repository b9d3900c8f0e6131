#include "recognition/lanczos.h"

#include <gtest/gtest.h>

using sorvane::recognition::resize_lanczos3;

namespace {

QImage gray_row(std::initializer_list<int> values) {
    QImage image(int(values.size()), 1, QImage::Format_Grayscale8);
    int x = 0;
    for (int v : values) image.scanLine(0)[x++] = uchar(v);
    return image;
}

}  // namespace

TEST(Lanczos, SizesAndFormats) {
    QImage rgb(200, 50, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    const QImage up = resize_lanczos3(rgb, QSize(600, 150));
    EXPECT_EQ(up.size(), QSize(600, 150));
    EXPECT_EQ(up.format(), QImage::Format_RGB888);

    EXPECT_EQ(resize_lanczos3(gray_row({1, 2, 3}), QSize(9, 3)).format(), QImage::Format_Grayscale8);
    QImage argb(4, 4, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    EXPECT_EQ(resize_lanczos3(argb, QSize(12, 12)).format(), QImage::Format_RGBA8888_Premultiplied);

    EXPECT_TRUE(resize_lanczos3(QImage(), QSize(3, 3)).isNull());
    EXPECT_TRUE(resize_lanczos3(rgb, QSize(0, 3)).isNull());
}

// Weights are renormalised where the kernel runs off the image, so a flat
// image stays flat up to the edges, whether enlarged or shrunk.
TEST(Lanczos, FlatImageStaysFlat) {
    QImage flat(7, 5, QImage::Format_RGB888);
    flat.fill(QColor(10, 128, 250));
    for (QSize size : {QSize(21, 15), QSize(3, 2), QSize(10, 9), QSize(1, 1)}) {
        const QImage out = resize_lanczos3(flat, size);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                ASSERT_EQ(out.pixelColor(x, y), QColor(10, 128, 250)) << size.width() << "x" << size.height();
    }
}

// At three times the size every third output pixel sits on a source pixel
// centre, where the kernel is 1 there and 0 at the other taps; between them a
// hard edge rings (over- and undershoot), which bilinear scaling never does.
TEST(Lanczos, TripleSizeKeepsSamplesAndRingsAtEdges) {
    const QImage src = gray_row({100, 100, 100, 100, 200, 200, 200, 200});
    const QImage out = resize_lanczos3(src, QSize(24, 3));
    for (int y = 0; y < 3; ++y) {
        const uchar* row = out.constScanLine(y);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(row[3 * k + 1], src.constScanLine(0)[k]) << k;
        int lowest = 255, highest = 0;
        for (int x = 0; x < 24; ++x) {
            lowest = std::min<int>(lowest, row[x]);
            highest = std::max<int>(highest, row[x]);
        }
        EXPECT_LT(lowest, 100);
        EXPECT_GT(highest, 200);
        // The step is symmetric around its middle.
        for (int x = 0; x < 12; ++x) EXPECT_NEAR(row[x] + row[23 - x], 300, 1) << x;
    }
}

// Shrinking widens the kernel, so a one-pixel checkerboard averages out
// instead of aliasing into stripes.
TEST(Lanczos, ShrinkingFiltersFineDetail) {
    QImage board(30, 30, QImage::Format_Grayscale8);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) board.scanLine(y)[x] = ((x + y) % 2) ? 255 : 0;
    const QImage out = resize_lanczos3(board, QSize(10, 10));
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) EXPECT_NEAR(out.constScanLine(y)[x], 128, 20) << x << "," << y;
}

TEST(Bilinear, InterpolatesBetweenSamplesAndAveragesWhenShrinking) {
    using sorvane::recognition::resize_bilinear;
    // Doubling a ramp: outputs sit between their two nearest samples.
    const QImage up = resize_bilinear(gray_row({0, 100, 200}), QSize(6, 1));
    const std::vector<int> expected{0, 25, 75, 125, 175, 200};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(up.constScanLine(0)[x], expected[x]) << x;

    // One-pixel stripes shrunk tenfold blur to grey instead of aliasing.
    QImage stripes(100, 4, QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 100; ++x) stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    const QImage out = resize_bilinear(stripes, QSize(10, 4));
    EXPECT_EQ(out.format(), QImage::Format_RGB888);
    for (int x = 1; x < 9; ++x) EXPECT_NEAR(out.pixelColor(x, 1).red(), 128, 12) << x;
}
