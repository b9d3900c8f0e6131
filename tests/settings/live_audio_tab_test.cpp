// The Live Audio tab over fake outputs, monitors and engines: the output
// list and its refresh, the GPU warning, and what the two cards do after an
// install.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "core/addons.h"
#include "core/config.h"
#include "core/install_process.h"
#include "core/thread_parking.h"
#include "settings/install_card.h"
#include "settings/live_audio_tab.h"
#include "settings/settings_dialog.h"
#include "settings/settings_form.h"
#include "settings/settings_services.h"
#include "support/qt_printers.h"
#include "ui/theme.h"

using namespace sorvane;
using settings::LiveAudioTab;

namespace {

// An upper limit, not a delay: the waits in the tests end as soon as their condition holds, so a
// long value costs time only when something has gone wrong.
constexpr int kWaitMs = 15000;

// The empty run replaces QThread's own, which would enter an event loop. The thread therefore ends
// by itself once started, and nobody has to call quit on it.
class NoopThread : public QThread {
    void run() override {}
};

// Finishes with done and does no other work, so starting an install on a card leads straight to
// what follows a finished one.
class DoneWorker : public core::InstallWorker {
protected:
    void work() override { emit done(); }
};

// What the fakes saw and what they answer.
struct Machine {
    QStringList outputs;
    bool listing_fails = false;
    bool gpu = false;
    // Counts the questions as well as answering them, so a test can tell that the tab did not ask
    // when it had no need to.
    int gpu_asked = 0;
    // Size and device of each preload asked for, in call order. The thread handed out does
    // nothing, so this list is the only trace of a preload.
    QList<std::pair<QString, QString>> preloads;
};

// The lambdas that need the machine hold the shared pointer, not a copy of its values. A test can
// thus change outputs or gpu after a tab is built and the tab sees the change at its next
// question.
settings::SettingsServices services_of(const std::shared_ptr<Machine>& m) {
    settings::SettingsServices s;
    // The failure flag is looked at first, so a listing that fails gives nothing even when outputs
    // is filled.
    s.loopback_device_names = [m] {
        if (m->listing_fails) throw std::runtime_error("no sound server");
        return m->outputs;
    };
    s.screens = [] {
        return QList<settings::ScreenEntry>{{"HDMI-1", "HDMI-1 (1920x1080)"}, {"DP-2", "DP-2 (2560x1440)"}};
    };
    s.model_sizes = {"tiny", "base", "small", "medium", "large-v3"};
    // Stays false even after the fake install has run, unlike the GPU answer below, which changes
    // with the machine.
    s.live_audio_installed = [] { return false; };
    s.gpu_installed = [m] {
        ++m->gpu_asked;
        return m->gpu;
    };
    s.make_live_audio_install_worker = []() -> core::InstallWorker* { return new DoneWorker; };
    s.make_gpu_install_worker = [m]() -> core::InstallWorker* {
        m->gpu = true;  // installed by the time done arrives
        return new DoneWorker;
    };
    // Only the arguments are recorded. The thread has no parent and is not kept here, so it is
    // left to the caller to start and dispose of it.
    s.make_live_audio_preload = [m](const QString& size, const QString& device) -> QThread* {
        m->preloads.append({size, device});
        return new NoopThread;
    };
    return s;
}

// One combo entry: the text the user reads and the stored value behind it. Comparing both catches
// a right label over a wrong device name.
struct Entry {
    QString text, data;
    bool operator==(const Entry&) const = default;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Entry. A failed
// comparison then prints lines such as Headset -> Headset [Loopback] instead of raw bytes.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.text.toStdString() << " -> " << e.data.toStdString(); }

QList<Entry> entries(const QComboBox* combo) {
    QList<Entry> list;
    for (int i = 0; i < combo->count(); ++i) list.append({combo->itemText(i), combo->itemData(i).toString()});
    return list;
}

class LiveAudioTabTest : public ::testing::Test {
protected:
    // The fake engines stand for components this build would include.
    void SetUp() override { declare_engines(true); }
    // Threads can outlive the tab that started them, so they are waited for before the engine
    // flags change. The check is a non-fatal EXPECT, which lets the flags be put back even when
    // the wait runs out.
    void TearDown() override {
        EXPECT_TRUE(core::wait_for_parked_threads(kWaitMs));
        declare_engines(false);
    }
    // The flags belong to the process and not to a tab, so what SetUp turns on must be turned off
    // again or it would leak into later tests.
    static void declare_engines(bool present) {
        for (const char* engine : {core::PADDLE_ENGINE, core::SPEECH_ENGINE, core::OFFLINE_TRANSLATION_ENGINE})
            core::set_engine_component(engine, present);
    }
    // GoogleTest builds a new fixture object for each test, so flags, counts and preloads start
    // fresh every time.
    std::shared_ptr<Machine> machine = std::make_shared<Machine>();
};

}  // namespace

TEST(DisplayDeviceName, DropsOneTrailingLoopbackSuffixOnly) {
    struct Case {
        QString name, shown;
    } const cases[] = {
        {"Speakers [Loopback]", "Speakers"},
        {"Speakers", "Speakers"},
        {"A [Loopback] B", "A [Loopback] B"},
        {"Speakers [loopback]", "Speakers [loopback]"},
        {"X [Loopback] [Loopback]", "X [Loopback]"},
        {" [Loopback]", ""},
        {"", ""},
    };
    // The suffix counts only at the very end, in this exact case, and once: X [Loopback]
    // [Loopback] becomes X [Loopback]. A name that is nothing but the suffix becomes empty.
    for (const Case& c : cases) EXPECT_EQ(settings::display_device_name(c.name), c.shown) << c.name.toStdString();
}

TEST_F(LiveAudioTabTest, TheSavedOutputOrTheFirstIsChosen) {
    // The listed column is the whole combo in order, the chosen one is what values() gives back. A
    // saved output that is missing gets an extra entry after the found ones, so saving the tab
    // does not lose it.
    struct Case {
        const char* name;
        QStringList outputs;
        bool fails;
        QString saved;
        QList<Entry> listed;
        QString chosen;
    } const cases[] = {
        {"nothing saved", {"Speakers [Loopback]", "Headset [Loopback]"}, false, "",
         {{"Speakers", "Speakers [Loopback]"}, {"Headset", "Headset [Loopback]"}}, "Speakers [Loopback]"},
        {"no outputs", {}, false, "", {}, ""},
        {"listing fails", {"Speakers [Loopback]"}, true, "", {}, ""},
        {"saved listed", {"Speakers [Loopback]", "Headset [Loopback]"}, false, "Headset [Loopback]",
         {{"Speakers", "Speakers [Loopback]"}, {"Headset", "Headset [Loopback]"}}, "Headset [Loopback]"},
        {"saved unplugged", {"Speakers [Loopback]"}, false, "Old TV [Loopback]",
         {{"Speakers", "Speakers [Loopback]"}, {"Old TV (not currently available)", "Old TV [Loopback]"}},
         "Old TV [Loopback]"},
        {"listing fails with a saved one", {}, true, "Old TV [Loopback]",
         {{"Old TV (not currently available)", "Old TV [Loopback]"}}, "Old TV [Loopback]"},
        {"no suffix", {"Monitor of Sink", "A [Loopback] B"}, false, "",
         {{"Monitor of Sink", "Monitor of Sink"}, {"A [Loopback] B", "A [Loopback] B"}}, "Monitor of Sink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The machine is set up before the tab is built, because the constructor already fills the
        // list and picks the entry.
        machine->outputs = c.outputs;
        machine->listing_fails = c.fails;
        core::Config cfg;
        cfg.live_audio_device_name = c.saved;
        LiveAudioTab tab(cfg, services_of(machine));
        EXPECT_EQ(entries(tab.device_combo), c.listed);
        // The full device name comes back, suffix included, although the combo shows the shortened
        // one. With an empty list the result is an empty string.
        EXPECT_EQ(tab.values().live_audio_device_name, c.chosen);
    }
}

TEST_F(LiveAudioTabTest, RefreshKeepsTheChoiceThroughUnplugAndReturn) {
    machine->outputs = {"Speakers [Loopback]", "Headset [Loopback]"};
    core::Config cfg;
    cfg.live_audio_device_name = "Headset [Loopback]";
    LiveAudioTab tab(cfg, services_of(machine));
    // Attached after construction, so the first filling of the combo is not counted.
    QSignalSpy changed(tab.device_combo, &QComboBox::currentIndexChanged);

    machine->outputs = {"Speakers [Loopback]"};
    tab.refresh_devices_btn->click();
    EXPECT_EQ(entries(tab.device_combo),
              (QList<Entry>{{"Speakers", "Speakers [Loopback]"},
                            {"Headset (not currently available)", "Headset [Loopback]"}}));
    EXPECT_EQ(tab.values().live_audio_device_name, "Headset [Loopback]");

    machine->outputs = {"Headset [Loopback]", "Speakers [Loopback]"};
    tab.refresh_devices_btn->click();
    // Once the output is back, its real entry replaces the one marked as unavailable, and the
    // order is that of the new listing.
    EXPECT_EQ(entries(tab.device_combo),
              (QList<Entry>{{"Headset", "Headset [Loopback]"}, {"Speakers", "Speakers [Loopback]"}}));
    // The chosen entry has moved from index 1 to index 0 while the choice itself is the same. The
    // index alone would not be a reliable memory of the choice across a refresh.
    EXPECT_EQ(tab.device_combo->currentIndex(), 0);
    EXPECT_EQ(changed.count(), 0);  // refilling is silent

    // Two outputs of one name: the first is the one chosen.
    machine->outputs = {"Speakers [Loopback]", "Headset [Loopback]", "Headset [Loopback]"};
    tab.refresh_devices_btn->click();
    // Speakers is at 0 and the equal Headset entries are at 1 and 2. Their data is the same, so a
    // search by data cannot tell them apart and stops at 1.
    EXPECT_EQ(tab.device_combo->currentIndex(), 1);
}

TEST_F(LiveAudioTabTest, MonitorsAndChoicesFromStoredValues) {
    core::Config cfg;
    cfg.live_audio_overlay_screen = "DP-2";
    cfg.live_audio_mode = "streaming";
    cfg.live_audio_subtitle_position = "top-right";
    cfg.live_audio_model_size = "large-v3";
    LiveAudioTab tab(cfg, services_of(machine));
    // The entry for the primary monitor comes first and has empty data, which is also what an
    // overlay screen that is not connected falls back to further down.
    EXPECT_EQ(entries(tab.screen), (QList<Entry>{{"Primary monitor", ""},
                                                 {"HDMI-1 (1920x1080)", "HDMI-1"},
                                                 {"DP-2 (2560x1440)", "DP-2"}}));
    LiveAudioTab::Values v = tab.values();
    EXPECT_EQ(v.live_audio_overlay_screen, "DP-2");
    EXPECT_EQ(v.live_audio_mode, "streaming");
    EXPECT_EQ(v.live_audio_subtitle_position, "top-right");
    EXPECT_EQ(v.live_audio_model_size, "large-v3");

    cfg.live_audio_overlay_screen = "VGA-9";  // not connected
    cfg.live_audio_mode = "other";
    cfg.live_audio_subtitle_position = "top_right";  // underscore: the toolbar's spelling
    cfg.live_audio_model_size = "huge";
    cfg.live_audio_device = "tpu";
    // Numbers outside the range are pulled to the nearest limit and not reset to the default: 500
    // becomes 200 here, and the 10 ms below becomes 100.
    cfg.live_audio_subtitle_scale = 500;
    cfg.live_audio_vad_silence_ms = 10;
    // The tab is a temporary that is gone after this statement. v keeps its own copy of the
    // values, so reading it below is fine.
    v = LiveAudioTab(cfg, services_of(machine)).values();
    EXPECT_EQ(v.live_audio_overlay_screen, "");
    EXPECT_EQ(v.live_audio_mode, "segmented");
    EXPECT_EQ(v.live_audio_subtitle_position, "bottom");
    // An unknown size falls back to the first entry of model_sizes, which is tiny in these
    // services.
    EXPECT_EQ(v.live_audio_model_size, "tiny");
    EXPECT_EQ(v.live_audio_device, "cpu");
    EXPECT_EQ(v.live_audio_subtitle_scale, 200);
    EXPECT_EQ(v.live_audio_vad_silence_ms, 100);
}

TEST_F(LiveAudioTabTest, SlidersFollowTheirNumbersAndResetToTheDefaults) {
    LiveAudioTab tab(core::Config{}, services_of(machine));
    EXPECT_TRUE(tab.subtitle_scale->toolTip().endsWith("Double-click to reset to 100%."));
    EXPECT_TRUE(tab.vad_silence->toolTip().endsWith("Double-click to reset to 600 ms."));
    EXPECT_EQ(tab.vad_silence_spin->text(), "600 ms");
    // One pair is driven from the slider and the other from the number box, so the link is checked
    // in both directions.
    tab.subtitle_scale->setValue(150);
    tab.vad_silence_spin->setValue(250);
    EXPECT_EQ(tab.subtitle_scale_spin->value(), 150);
    EXPECT_EQ(tab.vad_silence->value(), 250);
    // A key press moves a slider by its single step, 10 for the scale (150 to 160) and 50 for the
    // silence (250 to 300), and the number boxes follow.
    QTest::keyClick(tab.subtitle_scale, Qt::Key_Right);
    QTest::keyClick(tab.vad_silence, Qt::Key_Right);
    EXPECT_EQ(tab.subtitle_scale_spin->value(), 160);
    EXPECT_EQ(tab.vad_silence_spin->value(), 300);
    QTest::mouseDClick(tab.subtitle_scale, Qt::LeftButton);
    QTest::mouseDClick(tab.vad_silence, Qt::LeftButton);
    EXPECT_EQ(tab.values().live_audio_subtitle_scale, 100);
    EXPECT_EQ(tab.vad_silence_spin->value(), 600);
}

TEST_F(LiveAudioTabTest, TheGpuWarningShowsWhileGpuIsChosenButMissing) {
    core::Config cfg;
    cfg.live_audio_device = "cuda";
    LiveAudioTab opened_on_gpu(cfg, services_of(machine));
    // The tab is never shown, so isVisible would be false for every child. isHidden tells whether
    // the label itself was hidden, whatever the state of its parent.
    EXPECT_FALSE(opened_on_gpu.gpu_warning->isHidden());

    LiveAudioTab tab(core::Config{}, services_of(machine));
    EXPECT_TRUE(tab.gpu_warning->isHidden());
    // Building the tabs may have asked already, so the count starts again just before the switches
    // that matter.
    machine->gpu_asked = 0;
    tab.exec_device->setCurrentIndex(1);
    EXPECT_FALSE(tab.gpu_warning->isHidden());
    tab.exec_device->setCurrentIndex(0);
    EXPECT_TRUE(tab.gpu_warning->isHidden());
    EXPECT_EQ(machine->gpu_asked, 1);  // asked only while the GPU is wanted

    machine->gpu = true;
    LiveAudioTab installed(cfg, services_of(machine));
    EXPECT_TRUE(installed.gpu_warning->isHidden());
}

TEST_F(LiveAudioTabTest, InstallsPreloadTheShownModelAndClearTheGpuWarning) {
    LiveAudioTab tab(core::Config{}, services_of(machine));
    // Chosen on the tab, not saved.
    tab.model_size->setCurrentIndex(tab.model_size->findData("medium"));
    // The choice is found by its data, so the test does not lean on the order of the entries.
    tab.exec_device->setCurrentIndex(tab.exec_device->findData("cuda"));
    EXPECT_FALSE(tab.gpu_warning->isHidden());

    // The worker's done and the preload after it arrive through the event loop. qWaitFor keeps
    // that loop running, where a plain sleep would block it.
    tab.live_audio_card->start_install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !machine->preloads.isEmpty(); }, kWaitMs));
    // The stored record is all defaults, so medium and cuda can only have come from the combos.
    // Comparing the whole list also shows that one install starts one preload.
    EXPECT_EQ(machine->preloads, (QList<std::pair<QString, QString>>{{"medium", "cuda"}}));

    tab.gpu_card->start_install();
    // Making the GPU worker turns the machine's gpu flag on, so the tab has to ask again after the
    // install for the warning to go. cuda stays chosen all along.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.gpu_warning->isHidden(); }, kWaitMs));
    EXPECT_EQ(tab.gpu_card->title()->text(), "GPU acceleration is installed");
    EXPECT_TRUE(tab.gpu_card->install_btn()->isHidden());
}

TEST_F(LiveAudioTabTest, TheDialogPlacesTheFourCardsAndRecoloursTheWarning) {
    // services_of leaves the Paddle and offline questions unset, so they are answered here. No
    // engine and no language pairs put those two cards in their missing state.
    settings::SettingsServices s = services_of(machine);
    s.paddle_installed = [] { return false; };
    s.offline_pairs = [] { return services::LanguagePairs{}; };
    core::Config cfg;
    cfg.live_audio_device = "cuda";
    settings::SettingsDialog dialog(cfg, nullptr, {}, s);
    QStringList titles;
    for (settings::InstallCard* card : dialog.install_cards()) titles << card->title()->text();
    EXPECT_EQ(titles, QStringList({"Paddle OCR is missing", "Live Audio Translation is missing",
                                   "GPU acceleration is missing", "Offline translation isn't set up yet"}));

    QLabel* warning = dialog.live_audio_tab()->gpu_warning;
    EXPECT_EQ(warning->styleSheet(), "color: " + ui::theme::RED_TEXT() + "; font-size: 11px;");
    ui::theme::set_mode("light");
    dialog.refresh_theme();
    // RED_TEXT() is called anew and gives the colour of the mode now set. A label that kept its
    // old style sheet would fail here if the two modes differ in this red.
    EXPECT_EQ(warning->styleSheet(), "color: " + ui::theme::RED_TEXT() + "; font-size: 11px;");
    // The mode is shared by the whole process, so it is put back for the tests that follow.
    ui::theme::set_mode("dark");
}
