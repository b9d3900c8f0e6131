#include "manga/manga_render.h"

#include "core/numeric.h"
#include "ui/theme.h"

#include <QColor>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <utility>

namespace sorvane::manga {
namespace {

constexpr double kBandHeight = 100.0;
constexpr int kBadgeDiameter = 20;
constexpr int kBadgeOffset = kBadgeDiameter / 2;
const QColor kBadgeFill(26, 26, 32, 220);
constexpr int kRenderBadgePointSize = 11;

}  // namespace

std::vector<BatchLine> reading_order(const std::vector<BatchLine>& lines) {
    std::vector<std::pair<std::pair<long long, int>, const BatchLine*>> keyed;
    keyed.reserve(lines.size());
    for (const BatchLine& line : lines)
        keyed.push_back({{core::round_half_even(line.rect[1] / kBandHeight), -line.rect[0]}, &line});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<BatchLine> ordered;
    ordered.reserve(keyed.size());
    for (const auto& entry : keyed) ordered.push_back(*entry.second);
    return ordered;
}

void draw_number_badge(QPainter& painter, const QRect& rect, int number, const QFont& font, bool highlighted) {
    painter.setFont(font);
    const QRect badge(rect.left() - kBadgeOffset, rect.top() - kBadgeOffset, kBadgeDiameter, kBadgeDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlighted ? QColor(ui::theme::ACCENT()) : kBadgeFill);
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(number));
}

QImage read_page_file(const QString& file_path, QString* error) {
    // Qt refuses any image over 128 MB by default, a 6000 × 6000 page among
    // them. The decoder's limit goes to the largest page at 8 bytes a pixel
    // (16-bit colour), set once for the process; the page size itself is
    // checked here first, from the file's header.
    static const bool limit_raised = [] {
        QImageReader::setAllocationLimit(int(kMaxPagePixels * 8 / (1024 * 1024)) + 1);
        return true;
    }();
    Q_UNUSED(limit_raised);
    QImageReader reader(file_path);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPagePixels) {
        if (error)
            *error = QStringLiteral("The image is %1 × %2 pixels, larger than a page can be (at most %3 megapixels).")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(kMaxPagePixels / 1'000'000);
        return {};
    }
    QImage image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
    return image;
}

QImage render_page_image(const QString& file_path, const std::vector<BatchLine>& lines) {
    const std::vector<BatchLine> ordered = reading_order(lines);
    // QImage rather than QPixmap: export and upload call this off the GUI thread.
    QImage image = read_page_file(file_path);
    if (image.isNull()) return {};

    // Badges go where the rect says in file pixels, at the usual size: the
    // file's own resolution and a name ending in "@2x" must not scale them.
    const QImage plain(1, 1, QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    image.setDotsPerMeterX(plain.dotsPerMeterX());
    image.setDotsPerMeterY(plain.dotsPerMeterY());

    // Painted in the page's own buffer, premultiplied (Qt's fast path),
    // instead of drawing the page onto a second, white page-sized image:
    // at this size every extra buffer costs more than the drawing.
    const bool transparent = image.hasAlphaChannel();
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        if (transparent) {
            // White under whatever the page leaves transparent.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            painter.fillRect(image.rect(), Qt::white);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font;
        font.setPointSize(kRenderBadgePointSize);
        font.setBold(true);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const auto& r = ordered[i].rect;
            draw_number_badge(painter, QRect(r[0], r[1], r[2], r[3]), int(i) + 1, font, false);
        }
    }
    // Every pixel is opaque now, so straight and premultiplied agree.
    image.convertTo(QImage::Format_ARGB32);
    return image;
}

}  // namespace sorvane::manga
