#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sorvane::account {

// Shown when no browser could be opened: says so and offers the address as
// selectable text with a Copy button, so it can be opened by hand. Hidden
// until show_address.
class AddressFallback : public QWidget {
    Q_OBJECT
public:
    explicit AddressFallback(QWidget* parent = nullptr);

    void show_address(const QUrl& url);

    QLabel* note() const { return note_; }
    QLineEdit* address() const { return address_; }
    QPushButton* copy_button() const { return copy_btn_; }

private:
    QLabel* note_;
    QLineEdit* address_;
    QPushButton* copy_btn_;
};

}  // namespace sorvane::account
