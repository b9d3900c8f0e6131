#include "recognition/manga_detector_lines.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <tuple>

namespace sorvane::recognition::detail {

namespace {

// Gaps inside a glyph are bridged up to this share of the glyph size.
constexpr double BRIDGE_FACTOR = 0.45;
// A line must be this many glyph sizes thick, hold this many squared glyph
// sizes of ink and run this many glyph sizes long.
constexpr double MIN_LINE_GLYPHS = 0.5;
constexpr double MIN_LINE_INK = 1.0;
constexpr double MIN_LINE_LEN = 0.8;

constexpr int kSpeckArea = 12;             // smaller components are noise
constexpr double kLongStrokeGlyphs = 3.0;  // longer ones are outlines and tails
constexpr double kFallbackGlyphSize = 12.0;
constexpr int kLinePad = 2;

double median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Flags of the lines (rows) or columns of `image` that hold any ink.
std::vector<bool> ink_flags(const cv::Mat& image, bool per_column) {
    cv::Mat projection;
    cv::reduce(image, projection, per_column ? 0 : 1, cv::REDUCE_MAX);
    const cv::Mat flat = projection.reshape(1, 1);
    std::vector<bool> flags(flat.cols);
    for (int i = 0; i < flat.cols; ++i) flags[i] = flat.at<uchar>(0, i) != 0;
    return flags;
}

// Python-style floor division, so negative coordinates sort as they should.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::vector<std::pair<int, int>> runs(const std::vector<bool>& flags) {
    std::vector<std::pair<int, int>> out;
    int start = -1;  // -1: not inside a run
    for (int i = 0; i < int(flags.size()); ++i) {
        if (flags[i] && start < 0) {
            start = i;
        } else if (!flags[i] && start >= 0) {
            out.emplace_back(start, i);
            start = -1;
        }
    }
    if (start >= 0) out.emplace_back(start, int(flags.size()));
    return out;
}

std::vector<SplitLine> split_lines(const cv::Mat& crop_bgr, bool vertical) {
    const int width = crop_bgr.cols, height = crop_bgr.rows;
    const std::vector<SplitLine> whole{{PixelBox{0, 0, width, height}, crop_bgr}};

    cv::Mat grey, binary;
    cv::cvtColor(crop_bgr, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, binary, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    // Light text on a dark ground: the ground came out as ink.
    if (cv::mean(binary)[0] > 127) cv::bitwise_not(binary, binary);

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    auto larger_side = [&](int i) {
        return std::max(stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    };
    auto area = [&](int i) { return stats.at<int>(i, cv::CC_STAT_AREA); };

    std::vector<int> sizes;
    for (int i = 1; i < count; ++i)
        if (area(i) >= kSpeckArea) sizes.push_back(larger_side(i));
    const double glyph = sizes.empty() ? kFallbackGlyphSize : median(sizes);

    // Only glyph-like components go into the mask.
    std::vector<uchar> keep(count, 0);
    bool any_kept = false;
    for (int i = 1; i < count; ++i) {
        if (area(i) >= kSpeckArea && larger_side(i) <= kLongStrokeGlyphs * glyph) {
            keep[i] = 255;
            any_kept = true;
        }
    }
    if (!any_kept) return whole;
    cv::Mat mask(height, width, CV_8U);
    for (int y = 0; y < height; ++y) {
        const int* label_row = labels.ptr<int>(y);
        uchar* mask_row = mask.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) mask_row[x] = keep[label_row[x]];
    }

    // Close the gaps between the parts of one glyph across the lines, so only
    // the wider gaps between lines stay open.
    const int k = std::max(3, int(BRIDGE_FACTOR * glyph));
    const cv::Mat element = cv::Mat::ones(vertical ? 1 : k, vertical ? k : 1, CV_8U);
    cv::Mat bridged;
    cv::dilate(mask, bridged, element);

    std::vector<SplitLine> lines;
    for (const auto& [a, b] : runs(ink_flags(bridged, vertical))) {
        if (b - a < MIN_LINE_GLYPHS * glyph) continue;
        const cv::Mat band = vertical ? mask.colRange(a, b) : mask.rowRange(a, b);
        const std::vector<bool> along = ink_flags(band, !vertical);
        const auto first = std::find(along.begin(), along.end(), true);
        if (first == along.end()) continue;
        const int lo = int(first - along.begin());
        const int hi = int(along.rend() - std::find(along.rbegin(), along.rend(), true));
        if (cv::countNonZero(band) < MIN_LINE_INK * glyph * glyph) continue;
        if (hi - lo < MIN_LINE_LEN * glyph) continue;

        PixelBox box = vertical ? PixelBox{a, lo, b, hi} : PixelBox{lo, a, hi, b};
        box.x0 = std::max(0, box.x0 - kLinePad);
        box.y0 = std::max(0, box.y0 - kLinePad);
        box.x1 = std::min(width, box.x1 + kLinePad);
        box.y1 = std::min(height, box.y1 + kLinePad);
        lines.push_back({box, crop_bgr(cv::Range(box.y0, box.y1), cv::Range(box.x0, box.x1))});
    }
    if (lines.empty()) return whole;
    if (vertical) std::reverse(lines.begin(), lines.end());
    return lines;
}

QList<DetectedBlock> reading_order(QList<DetectedBlock> blocks, int page_height) {
    const long long band = std::max(1LL, static_cast<long long>(page_height * 0.2));
    auto key = [band](const DetectedBlock& block) {
        int xs0 = block.lines.front().rect.x0, xs1 = block.lines.front().rect.x1;
        int ys0 = block.lines.front().rect.y0, ys1 = block.lines.front().rect.y1;
        for (const DetectedLine& line : block.lines) {
            xs0 = std::min(xs0, line.rect.x0);
            xs1 = std::max(xs1, line.rect.x1);
            ys0 = std::min(ys0, line.rect.y0);
            ys1 = std::max(ys1, line.rect.y1);
        }
        return std::make_tuple(floor_div(floor_div(ys0 + ys1, 2), band), -floor_div(xs0 + xs1, 2));
    };
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](const DetectedBlock& l, const DetectedBlock& r) { return key(l) < key(r); });
    return blocks;
}

}  // namespace sorvane::recognition::detail
