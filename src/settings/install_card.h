#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "core/install_process.h"
#include "services/offline_package.h"

class QFrame;
class QLabel;
class QPushButton;

namespace sorvane::settings {

struct SettingsServices;

// What a card says in each of its states.
struct InstallCardTexts {
    QString title_installed;
    QString title_missing;
    QString subtitle_installed;
    QString subtitle_missing;
    QString installing;  // the subtitle while an install starts
    // Under the title when this build lacks the engine: what is unavailable.
    QString subtitle_absent;
};

// One optional engine as a card: status dot, title, subtitle and an Install
// button that runs the engine's install worker in the background. Every card
// follows the same flow; the card's QObject lives as long as its frame.
class InstallCard : public QObject {
    Q_OBJECT
public:
    // The bare card widgets, empty until the first status update.
    struct Widgets {
        QFrame* card;
        QLabel* dot;
        QLabel* title;
        QLabel* subtitle;
        QPushButton* install_btn;
    };
    static Widgets build(const QString& tooltip);

    // `is_installed` may throw: the card then shows the engine missing and
    // the error is logged. Without `make_worker` Install fails at once.
    // `engine` is the engine's key (core/addons.h): when this build lacks
    // it, the card says so and its Install button stays disabled.
    InstallCard(const QString& tooltip, InstallCardTexts texts, std::function<bool()> is_installed,
                std::function<core::InstallWorker*()> make_worker, QString engine = {});
    ~InstallCard() override;

    QFrame* card() const { return widgets_.card; }
    QLabel* dot() const { return widgets_.dot; }
    QLabel* title() const { return widgets_.title; }
    QLabel* subtitle() const { return widgets_.subtitle; }
    QPushButton* install_btn() const { return widgets_.install_btn; }
    // The last worker started, running or finished; null before the first
    // and once a running one has been let go.
    core::InstallWorker* worker() const { return worker_; }

    // Runs after a successful install has redrawn the status.
    void set_after_install(std::function<void()> after_install) { after_install_ = std::move(after_install); }

    // Asks the installed test and draws the card; leaves the button's
    // enabled state alone.
    void update_status();
    // The Install button.
    void start_install();
    // Lets a running worker go on alone: its signals reach nothing from now
    // on and it is freed when it finishes. A finished one stays.
    void detach_worker();

private:
    void on_progress(const QString& line);
    void on_done();
    void on_failed(const QString& message);
    bool installed_now();
    void release_worker();

    bool in_build() const;

    Widgets widgets_;
    QString tooltip_;
    InstallCardTexts texts_;
    QString engine_;
    std::function<bool()> is_installed_;
    std::function<core::InstallWorker*()> make_worker_;
    std::function<void()> after_install_;
    QPointer<core::InstallWorker> worker_;
};

// The two cards of this layer's engines: Paddle OCR (placed on the OCR
// Capture tab) and offline translation (on the Translation tab).
InstallCard* make_paddle_card(const SettingsServices& services);
InstallCard* make_offline_card(const SettingsServices& services);

// The Live Audio tab's two cards. After its install the live-audio card
// preloads the model that `chosen_model` names (size, device) at that
// moment; the GPU card runs `after_install` once it has redrawn.
InstallCard* make_live_audio_card(const SettingsServices& services,
                                  std::function<std::pair<QString, QString>()> chosen_model);
InstallCard* make_gpu_card(const SettingsServices& services, std::function<void()> after_install);

// The offline engine counts as ready only with both directions installed.
bool offline_pairs_complete(const services::LanguagePairs& pairs);

}  // namespace sorvane::settings
