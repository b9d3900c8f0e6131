// Settings dialogs timed from construction until the shown dialog's first
// paint, with what the shell gives them: the installed tests of this machine
// and the real output listing, over a private PulseAudio server with one
// null sink. The yardstick is a bare dialog with eight empty tabs and the
// same button row, shown the same way; the output listing alone is timed
// too. The first dialog of the process (cold styles, fonts, engine lookups
// and the first connection to the sound server) is reported apart from the
// median of the rest. AnkiConnect is whatever answers at its usual address, or with
// --silent-anki a listener on 127.0.0.1 that takes connections and never
// answers: the Anki tab must not make the dialog wait for it. Beside the
// wall time, the GUI thread's own time on a processor and time kept waiting
// for one (a busy machine), from the kernel's scheduler figures: what is
// left of the wall time is time the GUI thread slept, as a blocking call
// would.
//
//   settings_dialog_bench [--silent-anki] [benchmark flags]
//   settings_dialog_bench --screenshot=FILE [light]   saves the Translation
//                                                     tab after a failed
//                                                     offline install
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/tray_controller.h"
#include "core/config.h"
#include "core/thread_parking.h"
#include "services/anki.h"
#include "settings/click_lookup_tab.h"
#include "settings/general_tab.h"
#include "settings/hotkeys_tab.h"
#include "settings/install_card.h"
#include "settings/live_audio_tab.h"
#include "settings/settings_dialog.h"
#include "settings/translation_tab.h"
#include "support/pulse_server.h"
#include "ui/theme.h"
#include "support/private_home.h"

using sorvane::settings::SettingsDialog;

namespace {

double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Builds one dialog with `make`, shows it and waits for its first paint.
double shown_ms(const std::function<QDialog*()>& make) {
    PaintWatch watch;
    const auto start = std::chrono::steady_clock::now();
    QDialog* dialog = make();
    dialog->installEventFilter(&watch);
    dialog->show();
    while (!watch.painted && millis_since(start) < 10000) QCoreApplication::processEvents();
    const double ms = millis_since(start);
    dialog->removeEventFilter(&watch);
    dialog->reject();
    delete dialog;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

QDialog* bare_dialog() {
    auto* dialog = new QDialog;
    dialog->resize(500, 640);
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget;
    for (const char* title : sorvane::settings::TAB_TITLES) tabs->addTab(new QWidget, QString::fromLatin1(title));
    layout->addWidget(tabs, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    buttons->addWidget(new QPushButton(QStringLiteral("Save")));
    layout->addLayout(buttons);
    return dialog;
}

double first_settings_ms = -1;

// Listens on 127.0.0.1 and never accepts: the system completes the
// connections and holds what is sent, and no answer ever comes.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }  // 0 when it could not listen

private:
    int fd_ = -1;
    int port_ = 0;
};

// The calling thread's time on a processor and time ready but waiting for
// one, in ms; zeros where the kernel does not keep them.
std::pair<double, double> scheduler_ms() {
    unsigned long long on_cpu_ns = 0, waiting_ns = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%llu %llu", &on_cpu_ns, &waiting_ns) != 2) on_cpu_ns = waiting_ns = 0;
        std::fclose(f);
    }
    return {on_cpu_ns / 1e6, waiting_ns / 1e6};
}

SettingsDialog* shell_dialog(sorvane::core::Config& cfg) {
    return new SettingsDialog(cfg, nullptr, {}, sorvane::app::shell_settings_services());
}

void run(benchmark::State& state, const std::function<QDialog*()>& make) {
    std::vector<double> times;
    double on_cpu = 0, waiting = 0;
    for (auto _ : state) {
        const auto [cpu_before, wait_before] = scheduler_ms();
        const double ms = shown_ms(make);
        const auto [cpu_after, wait_after] = scheduler_ms();
        on_cpu += cpu_after - cpu_before;
        waiting += wait_after - wait_before;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(times);
    state.counters["on_cpu_ms"] = benchmark::Counter(on_cpu, benchmark::Counter::kAvgIterations);
    state.counters["cpu_wait_ms"] = benchmark::Counter(waiting, benchmark::Counter::kAvgIterations);
}

void BM_SettingsDialogShown(benchmark::State& state) {
    sorvane::core::Config cfg;
    run(state, [&] { return shell_dialog(cfg); });
    state.counters["first_of_process_ms"] = first_settings_ms;
}
BENCHMARK(BM_SettingsDialogShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BareTabbedDialogShown(benchmark::State& state) { run(state, bare_dialog); }
BENCHMARK(BM_BareTabbedDialogShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// One page built alone, with the shell's services: where the dialog's time
// goes.
template <class Tab>
void BM_TabBuilt(benchmark::State& state) {
    const sorvane::core::Config cfg;
    const sorvane::settings::SettingsServices services = sorvane::app::shell_settings_services();
    for (auto _ : state) {
        Tab* tab = nullptr;
        if constexpr (std::is_constructible_v<Tab, const sorvane::core::Config&,
                                               const sorvane::settings::SettingsServices&>)
            tab = new Tab(cfg, services);
        else
            tab = new Tab(cfg);
        delete tab;
    }
}
BENCHMARK(BM_TabBuilt<sorvane::settings::GeneralTab>)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TabBuilt<sorvane::settings::ClickLookupTab>)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TabBuilt<sorvane::settings::LiveAudioTab>)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TabBuilt<sorvane::settings::HotkeysTab>)->Unit(benchmark::kMillisecond)->Iterations(40);

// The share of the output listing: the Live Audio tab waits for it.
void BM_OutputListing(benchmark::State& state) {
    const auto list = sorvane::app::shell_settings_services().loopback_device_names;
    std::size_t outputs = 0;
    for (auto _ : state) outputs = list().size();
    state.counters["outputs"] = double(outputs);
}
BENCHMARK(BM_OutputListing)->Unit(benchmark::kMillisecond)->Iterations(40);

int screenshot(const QString& path, bool light) {
    sorvane::ui::theme::set_mode(light ? QStringLiteral("light") : QStringLiteral("dark"));
    qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
    sorvane::core::Config cfg;
    cfg.translate_engine = QStringLiteral("offline");
    cfg.deepl_api_key = QStringLiteral("a-stored-key");
    SettingsDialog dialog(cfg);
    dialog.tabs()->setCurrentIndex(3);
    dialog.show();
    sorvane::settings::InstallCard* card = dialog.translation_tab()->offline_card;
    card->start_install();
    const auto start = std::chrono::steady_clock::now();
    while (!card->install_btn()->isEnabled() && millis_since(start) < 10000) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return dialog.grab().save(path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    QString shot_path;
    bool light = false;
    bool silent_anki = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent-anki") == 0)
            silent_anki = true;
        else if (std::strncmp(argv[i], "--screenshot=", 13) == 0)
            shot_path = QString::fromLocal8Bit(argv[i] + 13);
        else if (!shot_path.isEmpty() && std::strcmp(argv[i], "light") == 0)
            light = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    sorvane::ui::theme::ensure_combo_arrow_icon();
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    if (!shot_path.isEmpty()) return screenshot(shot_path, light);

    sorvane::testing::PulseServer pulse;
    if (!pulse.error().isEmpty()) {
        std::fprintf(stderr, "no private sound server: %s\n", qPrintable(pulse.error()));
        return 1;
    }
    SilentListener listener;
    if (silent_anki) {
        if (listener.port() == 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
            return 1;
        }
        sorvane::services::detail::set_anki_connect_url(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.port())));
    }
    sorvane::core::Config cfg;
    first_settings_ms = shown_ms([&] { return shell_dialog(cfg); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The Anki tab's fetches of closed dialogs still wait out their time.
    sorvane::core::wait_for_parked_threads(10000);
    return home.finish(0);
}
