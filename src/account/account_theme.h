#pragma once

#include <QString>

class QWidget;

// The few theme services the account windows use, in one place.
namespace sorvane::account::detail {

QString text_muted_color();
void apply_titlebar(QWidget* window);

}  // namespace sorvane::account::detail
