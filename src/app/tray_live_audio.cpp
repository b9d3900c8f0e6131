// Live audio translation from the tray: one session with its caption window,
// its errors as balloons and caption status, and the History window kept up
// to date while it shows.
#include <QAction>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/tray_controller.h"
#include "core/addons.h"
#include "core/errorlog.h"
#include "live_audio/audio_host.h"
#include "live_audio/live_audio.h"
#include "live_audio/subtitle_overlay.h"
#include "ui/shell_window.h"

namespace sorvane::app {

// Runs one live audio session at a time behind a checkable action. A start builds the session,
// then its overlay, then connects them: utterances, translations, window updates and status go
// straight to the overlay, while errors and history refreshes pass through the controller. Both
// pointers are stored after the connections stand, so a start that throws before then leaves
// neither set. Stopping takes the same parts down in order: session, overlay, check mark.
live_audio::SubtitleOverlay* TrayController::subtitle_overlay() const { return subtitle_overlay_; }

void TrayController::on_live_audio_toggled(bool checked) {
    try {
        if (checked)
            start_live_audio();
        else
            stop_live_audio();
    } catch (...) {
        // Must not unwind through Qt's signal delivery.
        core::report_uncaught(std::current_exception(), core::gui_thread_context());
    }
}

void TrayController::uncheck_live_audio_action() {
    // Without the blocker, setChecked(false) would emit toggled while a failed start is being
    // undone or a stop is still under way.
    const QSignalBlocker blocker(live_audio_action_);
    live_audio_action_->setChecked(false);
}

void TrayController::start_live_audio() {
    // A start while a session is held does nothing, so its overlay and connections are not made
    // twice.
    if (live_audio_session_) return;
    if (!parts_.live_audio_installed()) {
        const QString engine = QString::fromLatin1(core::SPEECH_ENGINE);
        // Settings can install only what this build has a component for.
        warn(core::has_engine_component(engine)
                 ? QStringLiteral("Live Audio Translation isn't installed yet — install it from Settings > Live Audio.")
                 : core::engine_unavailable_text(engine));
        uncheck_live_audio_action();
        return;
    }
    live_audio::LiveAudioSession* session = nullptr;
    try {
        session = parts_.make_live_audio_session(cfg);
    } catch (const live_audio::AudioCaptureError& e) {
        warn(QString::fromUtf8(e.what()));
        uncheck_live_audio_action();
        return;
    } catch (...) {
        // No session: the action must not claim one runs.
        uncheck_live_audio_action();
        throw;
    }
    live_audio::SubtitleOverlay* overlay = nullptr;
    try {
        overlay = parts_.make_subtitle_overlay(cfg);
        using live_audio::LiveAudioSession;
        using live_audio::SubtitleOverlay;
        QObject::connect(session, &LiveAudioSession::utterance_added, overlay, &SubtitleOverlay::add_utterance);
        QObject::connect(session, &LiveAudioSession::translation_ready, overlay, &SubtitleOverlay::set_translation);
        QObject::connect(session, &LiveAudioSession::window_updated, overlay, &SubtitleOverlay::update_streaming);
        QObject::connect(session, &LiveAudioSession::status_changed, overlay, &SubtitleOverlay::set_status);
        // With context_ as the receiver, Qt drops these lambda connections when that object is
        // destroyed, so they can't call into the controller after that.
        QObject::connect(session, &LiveAudioSession::error, context_.get(),
                         [this](const QString& message) { on_live_audio_error(message); });
        QObject::connect(session, &LiveAudioSession::utterance_added, context_.get(),
                         [this] { refresh_history_window(); });
        QObject::connect(session, &LiveAudioSession::translation_ready, context_.get(),
                         [this] { refresh_history_window(); });
    } catch (...) {
        // A session already running is stopped when its window cannot be had.
        session->stop();
        session->deleteLater();
        // Still null when the factory itself threw, which delete accepts.
        delete overlay;
        uncheck_live_audio_action();
        throw;
    }
    live_audio_session_ = session;
    subtitle_overlay_ = overlay;
    overlay->show();
}

void TrayController::stop_live_audio() {
    // The member is cleared before stop() runs, so a call that comes back in meanwhile finds no
    // session to stop a second time.
    if (live_audio::LiveAudioSession* session = std::exchange(live_audio_session_, nullptr)) {
        session->stop();
        session->deleteLater();
    }
    if (subtitle_overlay_) subtitle_overlay_->close();
    subtitle_overlay_ = nullptr;
    if (live_audio_action_) uncheck_live_audio_action();
}

void TrayController::on_live_audio_error(const QString& message) {
    warn(message);
    if (subtitle_overlay_) subtitle_overlay_->set_status(message);
}

// Runs for each new utterance and again for its translation, so a hidden window is skipped. A
// reload that throws is reported here and the session goes on.
void TrayController::refresh_history_window() {
    ui::ShellWindow* hooks = ui::shell_window(history_window_);
    if (!hooks || !history_window_->isVisible()) return;
    try {
        hooks->reload();
    } catch (...) {
        core::report_uncaught(std::current_exception(), core::gui_thread_context());
    }
}

}  // namespace sorvane::app
