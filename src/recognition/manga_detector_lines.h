#pragma once

#include <QList>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

#include "recognition/manga_detector.h"

// Cutting one text region into its lines and ordering a page's blocks.
// Pure functions of their arguments; any thread may call them.
namespace sorvane::recognition::detail {

// The maximal runs of true flags as [start, end) pairs, ascending.
std::vector<std::pair<int, int>> runs(const std::vector<bool>& flags);

// One line of a region: its box inside the region and its pixels (a view
// into the region's pixels, blue-green-red like them).
struct SplitLine {
    PixelBox rect;
    cv::Mat crop;
};

// Cuts a region (8-bit, three channels, blue-green-red) into its lines, or
// its columns when `vertical`, in reading order: columns right to left,
// lines top to bottom. Never empty: without usable ink the whole region is
// the one line.
std::vector<SplitLine> split_lines(const cv::Mat& crop_bgr, bool vertical);

// The blocks in manga reading order: horizontal bands a fifth of the page
// high from the top, right to left within a band; ties keep their order.
// Every block must have at least one line.
QList<DetectedBlock> reading_order(QList<DetectedBlock> blocks, int page_height);

}  // namespace sorvane::recognition::detail
