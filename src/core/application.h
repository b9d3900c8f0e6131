#pragma once

#include <QApplication>

namespace sorvane::core {

// The application object. An error that escapes a slot or an event handler
// is logged and the event loop carries on; it never ends the process.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Logs an error that would end the process (thrown outside any event
// handler) before the default handler runs. Called once at start.
void install_excepthooks();

}  // namespace sorvane::core
