#pragma once

class QApplication;

namespace sorvane::ui {

// Puts every modal window of the process (Settings, message boxes, the
// window picker) into the topmost band while it is shown, so a pinned popup
// or an overlay never covers the dialog that blocks it. Installs one filter
// on the application however often it is called.
void install_modal_above(QApplication* app);

}  // namespace sorvane::ui
