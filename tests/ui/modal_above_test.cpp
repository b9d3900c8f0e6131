/*
 * Checks that a modal window is made topmost when shown and released when hidden, while a plain
 * dialog is left alone. A recording backend takes the place of the platform's and appends each
 * request to a list owned by the test.
 */
#include "ui/modal_above.h"

#include "platform/winapi_backend.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class TopmostRecorder : public sorvane::platform::Backend {
public:
    explicit TopmostRecorder(std::vector<std::pair<quintptr, bool>>* calls) : calls_(calls) {}
    void set_window_topmost(sorvane::platform::WindowHandle hwnd, bool on) override { calls_->emplace_back(hwnd, on); }

private:
    std::vector<std::pair<quintptr, bool>>* calls_;
};

TEST(ModalAbove, ModalWindowsRiseAbovePinnedWindowsWhileShown) {
    std::vector<std::pair<quintptr, bool>> calls;
    sorvane::platform::set_backend(std::make_unique<TopmostRecorder>(&calls));
    sorvane::ui::install_modal_above(qApp);
    sorvane::ui::install_modal_above(qApp);  // one filter however often

    QDialog plain;  // not modal: the window manager's business
    plain.show();
    plain.hide();
    EXPECT_TRUE(calls.empty());

    QDialog settings;
    settings.setModal(true);
    settings.show();
    const quintptr handle = settings.winId();
    // Exactly one entry also shows that the second install had no effect, as two filters would
    // have recorded the call twice.
    ASSERT_EQ(calls, (std::vector<std::pair<quintptr, bool>>{{handle, true}}));
    settings.hide();
    EXPECT_EQ(calls.back(), std::make_pair(handle, false));
    EXPECT_EQ(calls.size(), 2u);

    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"));
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    EXPECT_EQ(calls.back(), std::make_pair(static_cast<quintptr>(box.winId()), true));
    box.hide();
    // Removes the recorder while the list it points to still exists.
    sorvane::platform::set_backend(nullptr);
}

}  // namespace
