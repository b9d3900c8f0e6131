#pragma once

#include "core/application.h"

#include <QApplication>

namespace sorvane::ui {

// The widget application object; see core::GuardedApplication.
class Application : public core::GuardedApplication<QApplication> {
public:
    Application(int& argc, char** argv) : core::GuardedApplication<QApplication>(argc, argv) {}
};

}  // namespace sorvane::ui
