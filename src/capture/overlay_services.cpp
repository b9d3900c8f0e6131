/*
 * Fills the table through which the overlay and its workers reach the real screen, recognition,
 * language, translation and Anki functions. The plain functions are assigned directly; the lambdas
 * adapt a signature, fix an argument or run the window picker.
 */
#include "capture/overlay_services.h"

#include <QApplication>
#include <chrono>

#include "capture/overlay_grab.h"
#include "capture/window_picker_dialog.h"
#include "services/translate.h"

namespace sorvane::capture {

const OverlayServices& OverlayServices::installed() {
    // Built by the lambda on the first call, once even if several threads arrive together, and
    // const afterwards: to replace a member, copy the struct.
    static const OverlayServices services = [] {
        OverlayServices s;
        s.grab = grab_screen_rect;
        s.await_redraw = await_screen_change;
        s.scan_lines = [](const QImage& image, const QString& engine, recognition::ScanLayout layout) {
            return recognition::scan_lines(image, engine, QStringLiteral("ja"), layout);
        };
        s.scan_lines_manga = recognition::scan_lines_manga;
        s.manga_detector_installed = recognition::is_manga_detector_installed;
        s.tokenize = [](const QString& text) { return language::tokenize(text); };
        s.translate = [](const QString& text, const core::Config& cfg) { return services::translate(text, cfg); };
        s.add_note = services::add_note;
        s.lookup = [](const QString& word) { return language::lookup(word); };
        s.example_sentence = language::example_sentence;
        s.sentence_reading = [](const QString& text) { return language::sentence_reading(text); };
        s.sentence_kana = [](const QString& text) { return language::sentence_kana(text); };
        // exec() blocks the caller in a nested event loop, so timers and close_picker still run
        // meanwhile. Widgets require this on the GUI thread.
        s.pick_window = [](const QString& preselect_exe) -> std::optional<QString> {
            WindowPickerDialog dialog(nullptr, preselect_exe);
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.selected_exe;
        };
        s.close_picker = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* picker = qobject_cast<WindowPickerDialog*>(widget)) picker->reject();
        };
        s.read_region = [](const QImage& image, const QString& mode) { return recognition::recognize(image, mode); };
        // Only differences between readings mean anything: poll_vn compares one, in seconds, with
        // its settle delay, so 300 ms becomes 0.3.
        s.clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
        return s;
    }();
    return services;
}

}  // namespace sorvane::capture
