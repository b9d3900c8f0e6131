// Draws the application icon and writes it as a multi-size .ico with PNG
// images inside. Run through tools/make-icon.sh; the result is committed.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// The brand's two ears above a round head, white on the accent colour.
const char* kArtwork = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
<rect x="0.5" y="0.5" width="23" height="23" rx="5.5" fill="#5865f2"/>
<g fill="none" stroke="#ffffff" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round">
<path d="M8 14c-2-3-2-8 0-11c2 1 3 5 2 9M16 14c2-3 2-8 0-11c-2 1-3 5-2 9"/>
</g>
<circle cx="12" cy="16.4" r="5.4" fill="#ffffff"/>
<circle cx="10" cy="16" r="0.95" fill="#5865f2"/>
<circle cx="14" cy="16" r="0.95" fill="#5865f2"/>
</svg>)";

// Draws the artwork afresh at the wanted size instead of scaling one picture, and returns it as
// PNG data. The transparent fill matters, since a new QImage holds undefined pixels and the
// rounded corners leave some uncovered.
QByteArray png_at(QSvgRenderer& renderer, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // Painting has to be finished before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The .ico format stores numbers with the low byte first; converting before copying the raw bytes
// gives the same file on machines of either byte order.
void put16(QByteArray& out, quint16 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 2);
}
void put32(QByteArray& out, quint32 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    QSvgRenderer renderer{QByteArray(kArtwork)};
    const std::vector<int> sizes{16, 24, 32, 48, 64, 256};
    std::vector<QByteArray> images;
    for (int size : sizes) images.push_back(png_at(renderer, size));

    QByteArray ico;
    put16(ico, 0);  // reserved
    put16(ico, 1);  // icon
    put16(ico, static_cast<quint16>(sizes.size()));
    // Image data starts after the 6-byte header and one 16-byte entry for each size: 6 + 16 * 6 =
    // 102 for the first.
    quint32 offset = 6 + 16 * static_cast<quint32>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int size = sizes[i];
        ico.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
        ico.append(static_cast<char>(size >= 256 ? 0 : size));
        ico.append(char(0));  // no colour table
        ico.append(char(0));  // reserved
        put16(ico, 1);        // planes
        put16(ico, 32);       // bits per pixel
        put32(ico, static_cast<quint32>(images[i].size()));
        put32(ico, offset);
        // Moves on by the length of this image, so the offsets hold only if the images are
        // appended in the same order without gaps.
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : images) ico.append(image);

    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure too, not just a file that will not open.
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
