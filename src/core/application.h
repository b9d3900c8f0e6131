#pragma once

#include <QEvent>
#include <QObject>

namespace sorvane::core {

// Logs an error that escaped an event handler, naming the thread it ran on.
void report_escaped_error() noexcept;

// An application object of type `Base` (QCoreApplication, QGuiApplication or
// QApplication). An error that escapes a slot or an event handler is logged
// and the event loop carries on; it never ends the process.
template <class Base>
class GuardedApplication : public Base {
public:
    using Base::Base;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            report_escaped_error();
            return false;
        }
    }
};

// Logs an error that would end the process (thrown outside any event
// handler) before the default handler runs. Called once at start.
void install_excepthooks();

}  // namespace sorvane::core
