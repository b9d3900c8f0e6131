#include "ui/window_geometry.h"

#include "core/config.h"

#include <QWidget>

namespace sorvane::ui::window_geometry {

void restore(QWidget* widget, const core::Config& cfg, const QString& key, int default_width, int default_height) {
    const QSize size = cfg.window_geometry.value(key, QSize(default_width, default_height));
    widget->resize(size.width(), size.height());
}

void save(QWidget* widget, core::Config& cfg, const QString& key) {
    cfg.window_geometry.insert(key, QSize(widget->width(), widget->height()));
    cfg.save();
}

}  // namespace sorvane::ui::window_geometry
