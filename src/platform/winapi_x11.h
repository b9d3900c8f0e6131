#pragma once

#include <QByteArray>
#include <memory>

#include "platform/winapi_backend.h"

namespace sorvane::platform {

// The X11 backend on its own xcb connection (EWMH for the window manager's
// view of windows, the SHAPE input region for click-through). An empty
// display name means $DISPLAY. No value when the server cannot be reached.
std::unique_ptr<Backend> make_x11_backend(const QByteArray& display_name = {});

}  // namespace sorvane::platform
