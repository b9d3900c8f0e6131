#include "recognition/text_look.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sorvane::recognition {

namespace {

// A step between neighbours at least this large is an edge of a stroke;
// gradients and photographs rarely step this much from one pixel to the next.
constexpr int kEdgeStep = 40;
// Runs shorter than this are rules, borders or noise, not glyphs.
constexpr int kMinRun = 5;
// The middle half of the greys behind the text spans more than this on a
// gradient or a scene; a plain ground has next to no spread.
constexpr int kEvenSpread = 24;

struct Run {
    int start = 0, length = 0;
};

// The runs of indexes whose count reaches `least`; a gap of one index inside
// a run is bridged (thin glyphs such as 二 leave such gaps).
std::vector<Run> runs(const std::vector<int>& counts, int least) {
    std::vector<Run> out;
    int start = -1, last = -1;
    auto close = [&] {
        if (start >= 0 && last - start + 1 >= kMinRun) out.push_back({start, last - start + 1});
    };
    for (int i = 0; i < int(counts.size()); ++i) {
        if (counts[std::size_t(i)] < least) continue;
        if (start < 0 || i - last > 2) {
            close();
            start = i;
        }
        last = i;
    }
    close();
    return out;
}

std::optional<double> median_length(const std::vector<Run>& found) {
    if (found.empty()) return std::nullopt;
    std::vector<int> lengths;
    for (const Run& r : found) lengths.push_back(r.length);
    std::nth_element(lengths.begin(), lengths.begin() + qsizetype(lengths.size() / 2), lengths.end());
    return double(lengths[lengths.size() / 2]);
}

std::vector<bool> covered(const std::vector<Run>& found, int size) {
    std::vector<bool> out(std::size_t(size), false);
    for (const Run& r : found) std::fill_n(out.begin() + r.start, r.length, true);
    return out;
}

// The spread of the middle half of the values.
int spread(std::vector<int> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() * 3 / 4] - values[values.size() / 4];
}

}  // namespace

TextLook look_at_text(const QImage& grey) {
    TextLook look;
    const int w = grey.width(), h = grey.height();
    if (grey.format() != QImage::Format_Grayscale8 || w < 3 || h < 3) return look;
    auto at = [&](int x, int y) { return int(grey.constScanLine(y)[x]); };

    std::vector<int> border;
    border.reserve(std::size_t(2 * (w + h)));
    for (int x = 0; x < w; ++x) {
        border.push_back(at(x, 0));
        border.push_back(at(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        border.push_back(at(0, y));
        border.push_back(at(w - 1, y));
    }
    std::sort(border.begin(), border.end());
    look.border_grey = border[border.size() / 2];

    // The ground is what most pixels are; an edge's far side from it is ink.
    std::vector<qint64> histogram(256, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ++histogram[std::size_t(at(x, y))];
    qint64 seen = 0;
    int ground = 0;
    while (ground < 255 && (seen += histogram[std::size_t(ground)]) * 2 < qint64(w) * h) ++ground;

    std::vector<int> rows(std::size_t(h), 0), columns(std::size_t(w), 0);
    qint64 lighter = 0, darker = 0;
    auto edge = [&](int a, int b) {
        if (std::abs(a - b) < kEdgeStep) return false;
        const int ink = std::abs(a - ground) > std::abs(b - ground) ? a : b;
        (ink > ground ? lighter : darker) += 1;
        return true;
    };
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            if (edge(at(x, y), at(x + 1, y)) || edge(at(x, y), at(x, y + 1))) {
                ++rows[std::size_t(y)];
                ++columns[std::size_t(x)];
            }
    look.light_text = lighter > darker;
    // Runs through text are far denser in steps than runs through the odd
    // shape of a scene, which would otherwise pull the median down (32 px
    // dialogue taken for 13 px over a busy scene): runs less than a sixth as
    // dense as the densest tenth do not count.
    auto dense = [](const std::vector<int>& counts, std::vector<Run> found) {
        if (found.size() < 2) return found;
        std::vector<double> density;
        for (const Run& r : found) {
            qint64 sum = 0;
            for (int i = r.start; i < r.start + r.length; ++i) sum += counts[std::size_t(i)];
            density.push_back(double(sum) / r.length);
        }
        std::vector<double> sorted = density;
        std::sort(sorted.begin(), sorted.end());
        const double least = sorted[sorted.size() * 9 / 10] / 6;
        std::vector<Run> out;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (density[i] >= least) out.push_back(found[i]);
        return out;
    };
    const std::vector<Run> across = dense(rows, runs(rows, std::max(3, w / 150)));
    const std::vector<Run> down = dense(columns, runs(columns, std::max(3, h / 150)));
    look.column_runs = int(down.size());
    const std::optional<double> row_length = median_length(across), column_length = median_length(down);
    // Along the lines, the glyphs of aligned lines (or the scene beside a
    // window's text) run together into a run many glyphs long; across them
    // the runs are a glyph long. Where only one way has such a run, the other
    // way measures the glyphs.
    auto longest = [](const std::vector<Run>& found) {
        int most = 0;
        for (const Run& r : found) most = std::max(most, r.length);
        return most;
    };
    const bool along_columns = row_length && column_length && longest(down) > 4 * *row_length;
    const bool along_rows = row_length && column_length && longest(across) > 4 * *column_length;
    if (along_columns && !along_rows)
        look.glyph_px = row_length;
    else if (along_rows && !along_columns)
        look.glyph_px = column_length;
    else if (row_length && column_length)
        look.glyph_px = std::min(*row_length, *column_length);
    else
        look.glyph_px = row_length ? row_length : column_length;

    // What lies behind the text: the smooth pixels where text rows and text
    // columns cross (most of a glyph's cell is ground); the border where no
    // text was seen.
    std::vector<int> behind;
    if (!across.empty() && !down.empty()) {
        const std::vector<bool> text_row = covered(across, h), text_column = covered(down, w);
        for (int y = 0; y + 1 < h; y += 2) {
            if (!text_row[std::size_t(y)]) continue;
            for (int x = 0; x + 1 < w; x += 2)
                if (text_column[std::size_t(x)] && std::abs(at(x, y) - at(x + 1, y)) < kEdgeStep / 4 &&
                    std::abs(at(x, y) - at(x, y + 1)) < kEdgeStep / 4)
                    behind.push_back(at(x, y));
        }
    }
    look.uneven_ground = spread(behind.empty() ? border : behind) > kEvenSpread;

    // The ink: the inkier third of the ink sides of the steps inside the
    // text (the rest are antialiased rims). The ground: the smooth pixels
    // there that are nearer the ground's middle than the ink, taking the tenth
    // nearest the ink.
    look.ink_grey = look.ground_grey = look.border_grey;
    if (!across.empty() && !down.empty() && !behind.empty()) {
        const std::vector<bool> text_row = covered(across, h), text_column = covered(down, w);
        std::vector<int> ink;
        auto step = [&](int a, int b) {
            if (std::abs(a - b) >= kEdgeStep) ink.push_back(look.light_text ? std::max(a, b) : std::min(a, b));
        };
        for (int y = 0; y + 1 < h; ++y) {
            if (!text_row[std::size_t(y)]) continue;
            for (int x = 0; x + 1 < w; ++x)
                if (text_column[std::size_t(x)]) {
                    step(at(x, y), at(x + 1, y));
                    step(at(x, y), at(x, y + 1));
                }
        }
        auto at_share = [](std::vector<int>& v, double share) {
            const auto k = std::size_t(share * double(v.size() - 1));
            std::nth_element(v.begin(), v.begin() + qsizetype(k), v.end());
            return v[k];
        };
        if (!ink.empty()) {
            look.ink_grey = at_share(ink, look.light_text ? 2.0 / 3 : 1.0 / 3);
            std::vector<int> middle = behind;
            const int mid = (look.ink_grey + at_share(middle, 0.5)) / 2;
            std::vector<int> ground;
            for (const int v : behind)
                if (look.light_text ? v < mid : v > mid) ground.push_back(v);
            look.ground_grey = ground.empty() ? mid : at_share(ground, look.light_text ? 0.9 : 0.1);
        }
    }
    look.plain_page = !look.uneven_ground && spread(border) <= kEvenSpread;
    return look;
}

}  // namespace sorvane::recognition
