/*
 * Small builders for tests that need page lines, solid-colour images or image files on disk.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include "stores/batch_archive.h"

namespace sorvane::testing {

inline stores::batch_archive::BatchLine block(int left, int top, int width = 40, int height = 20,
                                              const QString& text = {}, const QString& translation = {}) {
    // The last two numbers are a size, not edges: block(160, 20, 120, 60) covers x 160 to 279.
    return {text, translation, {left, top, width, height}};
}

// Page files written into a folder of their own.
class PageFolder {
public:
    QString write(const QString& name, const QImage& image) const {
        const QString path = dir_.filePath(name);
        image.save(path);
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    // Deletes the folder when it is destroyed, so paths from write() are good only while the
    // PageFolder lives.
    QTemporaryDir dir_;
};

inline QImage filled(int width, int height, const QColor& color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

}  // namespace sorvane::testing
