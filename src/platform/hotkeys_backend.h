#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// The window-system side of global hotkeys. One backend per window system;
// this base class is also the null backend, which claims nothing.
namespace sorvane::platform {

class HotkeyBackend {
public:
    using PressHandler = std::function<void(int id)>;

    virtual ~HotkeyBackend() = default;
    virtual QString name() const { return QStringLiteral("null"); }

    // Claims the combination (modifier flags and key code as parse_hotkey
    // gives them, plus MOD_NOREPEAT) under the caller's id. False when the
    // window system refuses it, cannot express the key, or the combination
    // is already claimed under another id.
    virtual bool grab(int /*id*/, quint32 /*modifiers*/, quint32 /*vk*/) { return false; }
    // Releases what grab() claimed under the id; an unknown id is ignored.
    virtual void release(int /*id*/) {}
    // Whether the window system keeps the combination for itself, so that
    // no program can ever have it.
    virtual bool keeps_for_itself(quint32 /*modifiers*/, quint32 /*vk*/) const { return false; }

    // Called with the id, from inside the native event handling, once per
    // press that reaches the application.
    void set_press_handler(PressHandler handler) { on_press_ = std::move(handler); }

protected:
    void pressed(int id) const {
        if (on_press_) on_press_(id);
    }

private:
    PressHandler on_press_;
};

// "xcb" gives the X11 backend on the application's own X connection; any
// other platform, or no X connection, the null backend.
std::unique_ptr<HotkeyBackend> make_hotkey_backend_for_platform(const QString& platform_name);

}  // namespace sorvane::platform
