#pragma once

#include "core/error.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

// Small line-drawn glyphs rendered from SVG in any colour and square size.
// Every distinct (name, colour, size) is rendered once and shared for the
// rest of the run. GUI thread only.
namespace sorvane::ui::icons {

// A glyph name outside the set; carries the name as given.
class UnknownIconError : public sorvane::Error {
public:
    explicit UnknownIconError(const QString& name);
    QString name() const { return name_; }

private:
    QString name_;
};

// The glyph as a new icon over the shared pixmap.
QIcon icon(const QString& name, const QString& color, int size = 16);
// The shared pixmap itself (size by size device pixels, transparent ground).
QPixmap pixmap(const QString& name, const QString& color, int size = 16);

namespace detail {
// The SVG text a glyph is rendered from.
QString svg_text(const QString& name, const QString& color);
// How many rendered pixmaps the memo holds.
int memo_size();
}  // namespace detail

}  // namespace sorvane::ui::icons
