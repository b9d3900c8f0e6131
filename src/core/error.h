#pragma once

#include <QString>
#include <stdexcept>

namespace sorvane {

// Base of every error the program raises on purpose; what() is fit to show
// to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace sorvane
