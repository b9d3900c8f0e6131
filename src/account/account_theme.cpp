#include "account/account_theme.h"

namespace sorvane::account::detail {

// Until the shared theme module is available: the dark palette's muted text
// and no title-bar colouring.
QString text_muted_color() { return QStringLiteral("#8a8a94"); }

void apply_titlebar(QWidget* window) { Q_UNUSED(window); }

}  // namespace sorvane::account::detail
