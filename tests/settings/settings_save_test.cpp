// Save and its checks, the unsaved-changes question and the Batch Translate
// tab, against a fake AnkiConnect on 127.0.0.1.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/addons.h"
#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "core/thread_parking.h"
#include "services/anki.h"
#include "settings/anki_tab.h"
#include "settings/click_lookup_tab.h"
#include "settings/dashboard_tab.h"
#include "settings/general_tab.h"
#include "settings/hotkey_edit.h"
#include "settings/hotkeys_tab.h"
#include "settings/live_audio_tab.h"
#include "services/tts.h"
#include "settings/settings_dialog.h"
#include "settings/settings_form.h"
#include "settings/settings_save.h"
#include "settings/translation_tab.h"
#include "settings/web_extension_tab.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"
#include "ui/theme.h"

using namespace sorvane;
using settings::Refusal;
using settings::SettingsDialog;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using Json = core::Json;

namespace {

// Upper bound in milliseconds for the waits on the dialog's baseline and on parked threads. Both
// return as soon as their condition holds, so a larger value costs time just in runs that fail.
constexpr int kWaitMs = 15000;

QString file_text(const QString& path) { return QString::fromUtf8(sorvane::testing::read_file(path)); }
QString config_path() { return core::app_dir() + "/config.json"; }
// Reads the file afresh on each call, so a test can compare what is on disk with the in-memory
// record in `cfg`. The two can differ, for instance after a failed save.
Json saved() { return core::parse_json(sorvane::testing::read_file(config_path())); }

// The settings record's fields as JSON, secrets in the clear.
Json fields_of(const core::Config& cfg) {
    // Walks the field table rather than naming fields, so a field added to the record is covered
    // by the before-and-after comparisons without a change here.
    Json out = Json::object();
    for (const core::ConfigField& f : core::config_fields())
        out[f.name.toStdString()] = core::config_field_value(cfg, f.name);
    return out;
}

// Refuses new files in `dir`, also to root (which ignores the mode bits);
// undone when it goes. `blocked` is false where neither way holds.
class ReadOnlyFolder {
public:
    // Tries the mode bits first and, if a file can still be created, falls back to the immutable
    // flag, which binds root as well. The path is kept encoded because the POSIX calls below take
    // bytes.
    explicit ReadOnlyFolder(const QString& dir) : path_(QFile::encodeName(dir)) {
        QDir().mkpath(dir);
        ::chmod(path_.constData(), 0555);
        if (probe()) return;
        // The inode flags are reached through an open descriptor. The current flags are read first
        // and one bit is added, so whatever else was set on the folder stays set.
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // Becomes true just when the flag was really set, so undo() clears nothing that this
            // object didn't put there.
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
        // The ioctl fails on file systems without these flags and for users without the privilege.
        // Probing again gives `blocked_` the real outcome, and callers skip their test when it is
        // still false.
        probe();
    }
    // Runs on every way out of the scope, including the return inside GTEST_SKIP. Without it the
    // data folder would stay locked for the tests that follow.
    ~ReadOnlyFolder() { undo(); }
    bool blocked() const { return blocked_; }
    // The immutable flag has to go before the chmod, because an immutable inode refuses mode
    // changes. A second call finds `immutable_` false and just repeats the chmod.
    void undo() {
        if (immutable_) {
            const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
            immutable_ = false;
        }
        ::chmod(path_.constData(), 0755);
    }

private:
    // Judges by really creating a file instead of reading permissions, so root and unusual mounts
    // are answered correctly. The file is removed at once: with O_EXCL, a leftover would make the
    // next probe fail and look like a blocked folder.
    bool probe() {
        const QByteArray file = path_ + "/probe";
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        blocked_ = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(file.constData());
        }
        return blocked_;
    }
    QByteArray path_;
    bool immutable_ = false;
    bool blocked_ = false;
};

// What a message box said, and the answer given to it.
struct SeenBox {
    QString title;
    QString text;
    // Found by comparing the box's default button with its No button. It shows that a careless
    // Enter keeps the edits.
    bool no_is_default = false;
    bool yes_is_danger = false;
};

// Answers the next modal message box: Yes, No, Enter or Escape.
class BoxAnswerer : public QObject {
public:
    enum Answer { Yes, No, Enter, Escape };
    // Has to be constructed before the call that opens the box. That call blocks in the box's own
    // event loop, and the timer, firing there every 20 ms, is what gets it answered.
    explicit BoxAnswerer(Answer answer) : answer_(answer) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No modal widget, or one that isn't a message box, gives null here, and the timer
            // simply tries again at its next tick.
            if (!box) return;
            // One box per answerer: the polling ends before the answer is given, so the same box
            // can't be recorded or clicked twice. A second box would be left without an answer.
            timer_.stop();
            // Title, text and button details are copied before the answer, since answering closes
            // the box and its widgets may not outlive that.
            SeenBox s{box->windowTitle(), box->text()};
            s.no_is_default = box->defaultButton() == box->button(QMessageBox::No);
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                s.yes_is_danger = yes->objectName() == "DangerButton";
            seen.push_back(s);
            switch (answer_) {
                case Yes: box->button(QMessageBox::Yes)->click(); break;
                case No: box->button(QMessageBox::No)->click(); break;
                // Enter and Escape go to the box as key presses rather than button clicks, so Qt's
                // own choice of default and escape button is what gets tested.
                case Enter: QTest::keyClick(box, Qt::Key_Return); break;
                case Escape: QTest::keyClick(box, Qt::Key_Escape); break;
            }
        });
        timer_.start();
    }
    // Stays empty when no box came up, which is how the tests assert that no question was asked.
    std::vector<SeenBox> seen;

private:
    Answer answer_;
    QTimer timer_;
};

// Builds the envelope AnkiConnect answers with: a result and an error side by side, where a null
// error means success.
QByteArray reply(const Json& result, const Json& error = nullptr) {
    Json j = Json::object();
    j["result"] = result;
    j["error"] = error;
    return QByteArray::fromStdString(j.dump());
}

// The entry after the current one, so the stored value changes.
void next_item(QComboBox* combo) { combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count()); }
void flip(QCheckBox* box) { box->setChecked(!box->isChecked()); }

// Fixture in which a real dialog edits `cfg` while its surroundings are faked: AnkiConnect by a
// local server, system queries and message boxes by callbacks. Tests set the plain fields, call
// open(), change controls, then call save() or cancel() and look at the record, the file and the
// recorded calls. Most of the fields are read when a callback runs, so they may also change while
// the dialog is open, but `anki_up` counts at open().
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        services::detail::set_anki_connect_url(QUrl(anki.base_url()));
        anki.route("POST", "/", [this](const FakeRequest& r) {
            // Every AnkiConnect request is a POST to the same path, so the action named in the
            // body decides the reply. An action not handled below gets the error envelope set up
            // here.
            const std::string action = Json::parse(r.body.toStdString())["action"].get<std::string>();
            QMutexLocker lock(&mutex);
            FakeResponse response = FakeResponse::json(reply(nullptr, "unsupported action"));
            if (action == "deckNames") response = FakeResponse::json(reply({"Default", "Japanese"}));
            else if (action == "modelNames") response = FakeResponse::json(reply({"Basic", "Vocab"}));
            else if (action == "modelFieldNames") response = FakeResponse::json(reply({"Word", "Meaning", "Extra"}));
            // Read per request, so a test may set the delay after SetUp has registered the route,
            // as long as it does so before opening the dialog.
            response.delay_ms = delay_ms;
            return response;
        });
        // One of the note types the fake server lists, so the saved choice is found among the
        // fetched names.
        cfg.anki_note_type = "Vocab";
    }
    void TearDown() override {
        // The order matters. The dialog goes first, so it can start no more work; then threads it
        // parked are waited for, as they may still be talking to the fake server; after that the
        // address and the theme, which are shared by the whole process, are put back for the next
        // test.
        dialog.reset();
        EXPECT_TRUE(core::wait_for_parked_threads(kWaitMs));
        services::detail::set_anki_connect_url(QUrl());
        ui::theme::set_mode("dark");
    }

    // The callbacks that depend on test state capture the fixture, not copies of its fields. That
    // lets a test flip `gpu` after the dialog is open and have save() see the new value.
    settings::SettingsServices fake_services() {
        settings::SettingsServices s;
        s.paddle_installed = [] { return false; };
        s.offline_pairs = [] { return services::LanguagePairs{}; };
        s.gpu_installed = [this] { return gpu; };
        s.loopback_device_names = [] { return QStringList{"Speakers [Loopback]", "Headphones [Loopback]"}; };
        s.screens = [] {
            return QList<settings::ScreenEntry>{{"HDMI-1", "HDMI-1 (1920x1080)"}, {"DP-2", "DP-2 (2560x1440)"}};
        };
        s.model_sizes = {"tiny", "base", "small", "medium", "large-v3"};
        s.live_audio_installed = [] { return false; };
        s.startup_enabled = [this] {
            // Stands for a login-start state that can't be determined, which Save must treat
            // differently from "off".
            if (startup_unreadable) throw std::runtime_error("autostart folder unreadable");
            return startup_on;
        };
        // Logs each call, also one that sets the value already in place, so tests can tell "set to
        // false" from "not touched".
        s.set_startup_enabled = [this](bool on) {
            startup_calls.push_back(on);
            startup_on = on;
        };
        // Warnings and errors are recorded instead of shown, so save() returns without a box to
        // answer. The unsaved-changes question doesn't come this way: it is a real QMessageBox and
        // needs a BoxAnswerer.
        s.warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings.push_back({title, text});
        };
        s.critical = [this](QWidget*, const QString& title, const QString& text) {
            criticals.push_back({title, text});
        };
        return s;
    }
    // Opens the dialog, shown, and waits for the unsaved-changes baseline.
    SettingsDialog* open(std::function<void()> on_saved = {}) {
        // Anki down: nothing listens.
        services::detail::set_anki_connect_url(
            QUrl(anki_up ? anki.base_url()
                         : QStringLiteral("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())));
        // The new dialog is built before the old one is destroyed by the assignment. Pointers from
        // an earlier open() dangle afterwards, so tests take the returned one each time.
        dialog = std::make_unique<SettingsDialog>(cfg, nullptr, std::move(on_saved), fake_services());
        dialog->show();
        // The baseline is what later edits are compared with. A test that went on without it could
        // see cancel() close without a question, even with edits made.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->has_baseline(); }, kWaitMs));
        return dialog.get();
    }
    // Finds the combo box of one mapping row by its role name, or null if there is no such row.
    // Needs an open dialog.
    QComboBox* role(const char* name) const {
        for (const auto& [r, combo] : dialog->anki_tab()->field_combos)
            if (r == name) return combo;
        return nullptr;
    }
    // Cancel with `answer` ready for a question; the questions asked.
    std::vector<SeenBox> cancel(BoxAnswerer::Answer answer = BoxAnswerer::No) {
        // Must be in place before reject(), which doesn't return until the question, if there is
        // one, has been answered.
        BoxAnswerer answerer(answer);
        dialog->reject();
        return answerer.seen;
    }

    sorvane::testing::FakeHttpServer anki;
    QMutex mutex;
    // Looked at in open(), which points the dialog at a closed port when this is false. Changing
    // it later has no effect on a dialog already open.
    bool anki_up = true;
    int delay_ms = 0;
    bool gpu = false;
    bool startup_on = false;
    bool startup_unreadable = false;
    // In call order, one entry per call, so a comparison with {true} also proves that there was
    // just one.
    std::vector<bool> startup_calls;
    std::vector<Refusal> warnings;
    std::vector<Refusal> criticals;
    core::Config cfg;
    // Declared last, so it would be destroyed before the record and the server it uses even if
    // TearDown hadn't reset it.
    std::unique_ptr<SettingsDialog> dialog;
};

// ---- the four checks ----

Json with_hotkeys(std::initializer_list<std::pair<const char*, const char*>> rows) {
    // Starts with a blank for each hotkey row the check looks at, then lays the given rows over
    // it. Blanks count as cleared and pass, so a case needs to spell out just the rows it is
    // about.
    Json v = Json::object();
    for (const settings::HotkeyLabel& row : settings::SAVE_HOTKEYS) v[row.key] = "";
    for (const auto& [key, text] : rows) v[key] = text;
    return v;
}

// Pins the order of the hotkey checks as well as their wording. With Ctrl+Q on two rows and a bare
// T on a third, the T is reported, so validity is checked over the whole list before duplicates.
// With Ctrl+1 and Ctrl+2 both doubled, Ctrl+2 is reported: the dialog's row order decides, not the
// order or the spelling of the keys.
TEST(SaveChecks, HotkeyRows) {
    struct Case {
        const char* name;
        Json values;
        std::optional<Refusal> expected;
    } const cases[] = {
        {"all cleared", with_hotkeys({}), std::nullopt},
        {"Shift only and Meta",
         with_hotkeys({{"hotkey_dictionary", "Shift+J"}, {"hotkey_settings", "Meta+F12"}}), std::nullopt},
        {"bare letter", with_hotkeys({{"hotkey_history", "J"}}),
         Refusal{"Invalid hotkey",
                 "\"J\" for Open History needs at least one modifier (Ctrl/Alt/Shift) plus a single letter, digit, "
                 "or function key."}},
        {"space", with_hotkeys({{"hotkey_ocr_scan", "Ctrl+Space"}}),
         Refusal{"Invalid hotkey",
                 "\"Ctrl+Space\" for Scan/Detect Menu needs at least one modifier (Ctrl/Alt/Shift) plus a single "
                 "letter, digit, or function key."}},
        {"punctuation", with_hotkeys({{"hotkey_ocr_clear", "Ctrl+Alt+,"}}),
         Refusal{"Invalid hotkey",
                 "\"Ctrl+Alt+,\" for Clear Detected Boxes needs at least one modifier (Ctrl/Alt/Shift) plus a "
                 "single letter, digit, or function key."}},
        {"invalid before duplicate",
         with_hotkeys({{"hotkey_dictionary", "Ctrl+Q"}, {"hotkey_quick_translate", "Ctrl+Q"},
                       {"hotkey_live_audio", "T"}}),
         Refusal{"Invalid hotkey",
                 "\"T\" for Live Audio Translation needs at least one modifier (Ctrl/Alt/Shift) plus a single "
                 "letter, digit, or function key."}},
        {"duplicate in list order",
         with_hotkeys({{"hotkey_settings", "Ctrl+Alt+J"}, {"hotkey_dictionary", "Ctrl+Alt+J"}}),
         Refusal{"Duplicate hotkey",
                 "\"Ctrl+Alt+J\" is set for both \"Open Dictionary\" and \"Settings\" \u2014 only one will fire. "
                 "Give them different combinations."}},
        {"only the first duplicate",
         with_hotkeys({{"hotkey_history", "Ctrl+1"}, {"hotkey_settings", "Ctrl+1"}, {"hotkey_ocr_scan", "Ctrl+2"},
                       {"hotkey_ocr_clear", "Ctrl+2"}}),
         Refusal{"Duplicate hotkey",
                 "\"Ctrl+2\" is set for both \"Scan/Detect Menu\" and \"Clear Detected Boxes\" \u2014 only one will "
                 "fire. Give them different combinations."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values hold no execution device and no audio source. The GPU answer of false
        // therefore leads to no refusal, and the result depends on the hotkeys alone.
        EXPECT_EQ(settings::check_entries(c.values, [] { return false; }), c.expected);
    }
}

TEST(SaveChecks, GpuAndTheAudioLink) {
    const Refusal gpu{"GPU acceleration not installed",
                      "Execution device is set to GPU / CUDA, but GPU acceleration isn't installed yet. Install it "
                      "from the Live Audio tab, or switch Execution device back to CPU, before saving."};
    const Refusal required{"API link required",
                           QStringLiteral("TTS API is set to Ultimate Yomitan, which needs an API link. Paste the "
                                          "link from %1, or switch TTS API to something else, before saving.")
                               .arg(settings::kVoiceAudioLinkSource)};
    const Refusal wrong{"API link looks wrong",
                        "That doesn't look like a URL \u2014 it should start with https://. Paste the full link the "
                        "service gave you, API key included."};
    struct Case {
        const char* device;
        bool gpu_installed;
        const char* source;
        const char* link;
        std::optional<Refusal> expected;
    } const cases[] = {
        {"cuda", false, "jpod101", "", gpu},
        {"cuda", true, "jpod101", "", std::nullopt},
        {"cpu", false, "jpod101", "", std::nullopt},
        // The GPU check comes first.
        {"cuda", false, "animecards", "", gpu},
        {"cpu", false, "animecards", "", required},
        {"cpu", false, "animecards", " \u3000 ", required},
        {"cpu", false, "animecards", "HTTPS://audio.example/x", wrong},
        {"cpu", false, "animecards", "ftp://audio.example/x", wrong},
        {"cpu", false, "animecards", " http://audio.example/x ", std::nullopt},
        {"cpu", false, "animecards", "https://audio.example/x", std::nullopt},
        {"cpu", false, "edge", "ftp://anything", std::nullopt},
    };
    // With the speech engine switched off, "cuda" would be refused with the other message, tested
    // at the end, and the cases below couldn't match.
    core::set_engine_component(core::SPEECH_ENGINE, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.source + " '" + c.link + "'");
        // A valid hotkey row lets the first checks pass, so the outcome comes from the device and
        // the link.
        Json v = with_hotkeys({{"hotkey_dictionary", "Ctrl+Alt+J"}});
        v["live_audio_device"] = c.device;
        v["tts_source"] = c.source;
        v["voice_audio_animecards_url"] = c.link;
        EXPECT_EQ(settings::check_entries(v, [&] { return c.gpu_installed; }), c.expected);
    }
    // Without a speech recogniser nothing could install the GPU libraries.
    core::set_engine_component(core::SPEECH_ENGINE, false);
    // The same device choice now gets a refusal that doesn't suggest installing anything.
    // ARefusalChangesNothing expects this title too, so it also depends on the engine being
    // switched off.
    Json v = with_hotkeys({{"hotkey_dictionary", "Ctrl+Alt+J"}});
    v["live_audio_device"] = "cuda";
    EXPECT_EQ(settings::check_entries(v, [] { return false; }),
              (Refusal{"GPU acceleration not available",
                       "Execution device is set to GPU / CUDA, but Speech recognition is not included in this build. "
                       "Switch Execution device back to CPU before saving."}));
}

TEST(SaveChecks, SixtyFieldsAreCommittedAndThirteenLeftAlone) {
    // The list of fields Save writes. Comparing its size with that of a set built from it shows
    // that no key occurs twice, and the two indexes below pin where the hotkeys begin and end.
    const std::vector<QString>& keys = settings::COMMIT_KEYS();
    EXPECT_EQ(keys.size(), 60u);
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), 60u);
    EXPECT_EQ(keys[27], "hotkey_dictionary");
    EXPECT_EQ(keys[37], "hotkey_settings");
    // Worked out from the field table, so a newly added field fails this test until someone
    // decides whether Save commits it. `window_geometry` belongs here because the dialog stores
    // its size apart from the committed keys.
    std::set<QString> others;
    for (const core::ConfigField& f : core::config_fields())
        if (std::find(keys.begin(), keys.end(), f.name) == keys.end()) others.insert(f.name);
    EXPECT_EQ(others, (std::set<QString>{"popup_offset_x", "popup_offset_y", "quick_translate_target_lang",
                                         "click_lookup_mode", "click_lookup_attached_process",
                                         "live_audio_max_segment_seconds", "live_audio_streaming_interval_s",
                                         "live_audio_max_window_seconds", "history_window_tab", "search_window_tab",
                                         "desktop_auth_token", "desktop_profile_cache", "desktop_profile_cached_at",
                                         "window_geometry"}));
}

// ---- the Batch Translate tab ----

TEST(DashboardTab, WarningFollowsBothFields) {
    // The tab needs just a record to be built, so it is tested here without the dialog or a
    // server.
    core::Config cfg;
    settings::DashboardTab tab(cfg);
    // A fresh record holds the built-in address and no token.
    EXPECT_FALSE(cfg.dashboard_url.isEmpty());
    EXPECT_EQ(tab.dashboard_url->text(), cfg.dashboard_url);
    EXPECT_EQ(tab.dashboard_mismatch_warning->text(), "Sync won't run yet \u2014 add your sync token.");
    EXPECT_EQ(tab.dashboard_sync_token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab.dashboard_sync_token->placeholderText(), "Paste the token generated on the dashboard");
    EXPECT_TRUE(tab.dashboard_mismatch_warning->wordWrap());
    EXPECT_EQ(tab.dashboard_mismatch_warning->styleSheet(), "color: " + ui::theme::RED_TEXT() + "; font-size: 12px;");

    struct Case {
        const char* url;
        const char* token;
        const char* warning;
    } const cases[] = {
        {"", "", ""},
        {" \u3000", "\t", ""},
        {"http://127.0.0.1:3000", "", "Sync won't run yet \u2014 add your sync token."},
        {"", "abc", "Sync won't run yet \u2014 add your Dashboard URL."},
        {" ", "abc", "Sync won't run yet \u2014 add your Dashboard URL."},
        {"http://127.0.0.1:3000", "a", ""},
    };
    // One tab serves all the cases, so each also checks that the text left by the previous one is
    // replaced or cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + "|" + c.token);
        tab.dashboard_url->setText(c.url);
        tab.dashboard_sync_token->setText(c.token);
        EXPECT_EQ(tab.dashboard_mismatch_warning->text(), c.warning);
    }
    // The first character of a token clears it at once; deleting it brings it back.
    tab.dashboard_sync_token->clear();
    // Real key presses from here on, to show that the warning follows typing and not just
    // setText().
    tab.dashboard_sync_token->setFocus();
    QTest::keyClick(tab.dashboard_sync_token, Qt::Key_X);
    EXPECT_EQ(tab.dashboard_mismatch_warning->text(), "");
    QTest::keyClick(tab.dashboard_sync_token, Qt::Key_Backspace);
    EXPECT_EQ(tab.dashboard_mismatch_warning->text(), "Sync won't run yet \u2014 add your sync token.");

    // The colour is written into the style sheet as text, so a change of theme doesn't reach it
    // until refresh_theme() builds the string again.
    ui::theme::set_mode("light");
    tab.refresh_theme();
    EXPECT_EQ(tab.dashboard_mismatch_warning->styleSheet(), "color: " + ui::theme::RED_TEXT() + "; font-size: 12px;");
    // The mode is shared by the whole process and this test has no fixture to restore it.
    ui::theme::set_mode("dark");
}

// ---- the commit ----

TEST_F(SaveTest, EveryControlLandsInTheFileAndTheRestIsLeftAlone) {
    // The fields Save never writes, set apart from their defaults.
    cfg.popup_offset_x = 7;
    cfg.quick_translate_target_lang = "ja";
    cfg.click_lookup_mode = "translator";
    cfg.live_audio_max_segment_seconds = 12;
    cfg.history_window_tab = "words";
    cfg.desktop_auth_token = "login-token";
    cfg.desktop_profile_cached_at = "2026-01-01T00:00:00+00:00";
    // Mapped to a field now so that choosing "(none)" for it further down is a real change.
    cfg.anki_fields.notes = "Extra";
    cfg.save();
    // Taken after the setup and before the dialog opens. It serves two opposite checks: committed
    // fields must differ from it, the others must still equal it.
    const core::Config before = cfg;
    int saved_calls = 0;
    SettingsDialog* d = open([&] {
        ++saved_calls;
        // The callback runs after the file was written, before closing.
        EXPECT_EQ(saved()["deepl_api_key"].is_string(), true);
        EXPECT_TRUE(dialog->isVisible());
    });
    // An explicit size, so the stored geometry can be compared with exact numbers at the end.
    d->resize(800, 720);

    // From here each committed field except the note type gets a value different from its old one,
    // which a loop after the save enforces. A field added to COMMIT_KEYS needs an edit here as
    // well. The blanks around some texts are there to be trimmed.
    settings::GeneralTab* g = d->general_tab();
    settings::select_combo_data(g->theme_combo, QString("light"));
    for (QCheckBox* box : {g->auto_popup, g->start_on_startup, g->auto_save_words, g->hide_from_capture,
                           g->unload_idle_models})
        flip(box);
    g->unload_idle_models_after->setValue(31);
    settings::select_combo_data(g->tts_source, QString("animecards"));
    next_item(g->tts_voice);
    g->voice_audio_url->setText(" https://audio.example/?t={term} ");
    next_item(g->conjugation_display);
    settings::ClickLookupTab* c = d->click_lookup_tab();
    for (QComboBox* combo : {c->freeze_mode, c->frozen_engine, c->live_engine, c->toolbar_position,
                             c->vn_translation_position})
        next_item(combo);
    flip(c->auto_save);
    flip(c->vn_auto_refresh);
    // Steps relative to the current value, so the test keeps working if a default changes.
    c->overlay_opacity->setValue(c->overlay_opacity->value() - 10);
    c->vn_refresh_interval->setValue(c->vn_refresh_interval->value() + 100);
    c->vn_settle_delay->setValue(c->vn_settle_delay->value() + 100);
    settings::LiveAudioTab* a = d->live_audio_tab();
    // Set before the execution device moves on, so that the save below isn't refused for missing
    // GPU libraries.
    gpu = true;
    for (QComboBox* combo :
         {a->mode, a->device_combo, a->model_size, a->exec_device, a->screen, a->subtitle_position})
        next_item(combo);
    a->vad_silence->setValue(a->vad_silence->value() + 100);
    a->subtitle_scale->setValue(a->subtitle_scale->value() + 10);
    int n = 0;
    // Numbered keys give each row its own valid combination, so neither hotkey check objects. The
    // first row gets Ctrl+Shift+F1, which is checked below as the dictionary's.
    for (const settings::HotkeysTab::Row& row : d->hotkeys_tab()->rows())
        row.edit->set_hotkey_text(QStringLiteral("Ctrl+Shift+F%1").arg(++n));

    settings::TranslationTab* t = d->translation_tab();
    t->deepl_key->setText("  key-1 \u3000");
    t->deepl_free->setChecked(false);
    t->google_translate_key->setText("g-key");
    settings::select_combo_data(t->translate_engine, QString("custom"));
    t->custom_llm_base_url->setText(" http://127.0.0.1:1234/v1 ");
    t->custom_llm_model->setText("model-x");
    t->custom_llm_api_key->setText("llm-key");
    settings::WebExtensionTab* w = d->web_extension_tab();
    w->web_ext_enabled->setChecked(true);
    w->web_ext_port->setValue(9123);
    // Replaces the pairing code with a fresh one. Its value isn't known in advance, so the check
    // below is that it differs from the old one.
    w->new_code();
    settings::select_combo_data(w->web_ext_mode, QString("hover"));
    settings::select_combo_data(w->web_ext_target_lang, QString("ja"));
    w->web_ext_twitch->setChecked(false);
    w->web_ext_lookup_enabled->setChecked(true);
    settings::select_combo_data(w->web_ext_lookup_modifier, QString("middle"));
    w->web_ext_lookup_scale->setValue(150);
    d->dashboard_tab()->dashboard_url->setText("   ");
    d->dashboard_tab()->dashboard_sync_token->setText(" sync-1 ");
    d->anki_tab()->anki_deck->setCurrentText(" Japanese ");
    role("notes")->setCurrentText(settings::NONE_LABEL);
    role("sentence")->setCurrentText("Extra");

    // Collected before the save, as the expected result for both the record and the file.
    const Json values = d->collect_values();
    d->save();
    EXPECT_TRUE(criticals.empty()) << (criticals.empty() ? "" : criticals[0].text.toStdString());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(saved_calls, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);

    // Every collected value is in the record and in the file read back.
    const core::Config loaded = core::Config::load();
    int committed = 0;
    for (const QString& key : settings::COMMIT_KEYS()) {
        const auto it = values.find(key.toStdString());
        // A key that wasn't collected is passed over here, but the count of 60 after the loop
        // fails if that ever happens.
        if (it == values.end()) continue;
        ++committed;
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(core::config_field_value(cfg, key), *it);
        // Loading fills in the built-in dashboard address (checked below).
        if (key != "dashboard_url") {
            EXPECT_EQ(core::config_field_value(loaded, key), *it);
        }
    }
    EXPECT_EQ(committed, 60);
    // One value more than there are committed keys: what the controls deliver isn't limited to
    // what Save commits to the record.
    EXPECT_EQ(values.size(), 61u);
    // Each of them was changed here (the note type aside).
    for (const QString& key : settings::COMMIT_KEYS()) {
        // The note type stayed on "Vocab" throughout, so it is the one field that can't differ.
        if (key == "anki_note_type") continue;
        EXPECT_NE(values[key.toStdString()], core::config_field_value(before, key)) << key.toStdString();
    }
    EXPECT_EQ(startup_calls, std::vector<bool>{true});
    EXPECT_EQ(loaded.theme, "light");
    EXPECT_EQ(loaded.voice_audio_animecards_url, "https://audio.example/?t={term}");
    EXPECT_EQ(loaded.hotkey_dictionary, "Ctrl+Shift+F1");
    EXPECT_EQ(loaded.deepl_api_key, "key-1");
    EXPECT_EQ(loaded.custom_llm_base_url, "http://127.0.0.1:1234/v1");
    EXPECT_EQ(loaded.translate_engine, "custom");
    EXPECT_NE(loaded.web_extension_token, before.web_extension_token);
    // The complete map is written, including the site whose box wasn't touched, so the file
    // doesn't rely on defaults for it.
    EXPECT_EQ(saved()["web_extension_sites"].dump(), R"({"twitch.tv":false,"youtube.com":true})");
    EXPECT_FALSE(loaded.web_extension_sites.value(core::kTwitchSiteKey, true));
    // An emptied address is stored empty and filled in only at the next load.
    EXPECT_EQ(cfg.dashboard_url, "");
    EXPECT_EQ(saved()["dashboard_url"], "");
    EXPECT_EQ(loaded.dashboard_sync_token, "sync-1");
    EXPECT_EQ(loaded.anki_deck, "Japanese");
    EXPECT_EQ(loaded.anki_fields.notes, "");
    EXPECT_EQ(loaded.anki_fields.sentence, "Extra");
    EXPECT_EQ(loaded.anki_fields.word, "Word");
    EXPECT_EQ(loaded.window_geometry.value("settings_dialog"), QSize(800, 720));

    // The other half of the promise: fields outside the commit come back from the file as they
    // were. The window geometry is left out because the save did change it.
    for (const char* key : {"popup_offset_x", "popup_offset_y", "quick_translate_target_lang", "click_lookup_mode",
                            "click_lookup_attached_process", "live_audio_max_segment_seconds",
                            "live_audio_streaming_interval_s", "live_audio_max_window_seconds",
                            "history_window_tab", "search_window_tab", "desktop_auth_token",
                            "desktop_profile_cache", "desktop_profile_cached_at"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(core::config_field_value(loaded, key), core::config_field_value(before, key));
    }
}

TEST_F(SaveTest, ARefusalChangesNothing) {
    // Writes a file first, so that "nothing changed" can be checked byte for byte below.
    cfg.save();
    const QByteArray file = sorvane::testing::read_file(config_path());
    const Json record = fields_of(cfg);
    SettingsDialog* d = open();
    settings::HotkeysTab* h = d->hotkeys_tab();
    settings::GeneralTab* g = d->general_tab();
    // Ticked to show that a refused save doesn't reach the login-start setting either.
    g->start_on_startup->setChecked(true);
    d->dashboard_tab()->dashboard_sync_token->setText("t");
    h->hotkey_settings->set_hotkey_text("Ctrl+Alt+J");  // Open Dictionary's
    h->hotkey_live_audio->set_hotkey_text("T");
    // The steps build on each other. At the start both a bare T and a doubled Ctrl+Alt+J are
    // wrong, and the T is reported. Correcting it uncovers the duplicate; correcting that while
    // choosing "cuda" brings the GPU refusal; going back to "cpu" with an ftp link brings the last
    // one. Reordering them would break the expected titles.
    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        {[] {}, "Invalid hotkey"},
        {[&] { h->hotkey_live_audio->set_hotkey_text("Ctrl+Alt+T"); }, "Duplicate hotkey"},
        {[&] {
             h->hotkey_settings->set_hotkey_text("Ctrl+Alt+P");
             settings::select_combo_data(d->live_audio_tab()->exec_device, QString("cuda"));
         },
         "GPU acceleration not available"},  // no speech recogniser in this build
        {[&] {
             settings::select_combo_data(d->live_audio_tab()->exec_device, QString("cpu"));
             settings::select_combo_data(g->tts_source, QString("animecards"));
             g->voice_audio_url->setText("ftp://audio.example");
         },
         "API link looks wrong"},
    };
    for (const auto& [change, title] : steps) {
        SCOPED_TRACE(title.toStdString());
        change();
        warnings.clear();
        d->save();
        // Fatal on a mismatch, because the next lines index the first entry.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].title, title);
        if (title == "Duplicate hotkey") {
            EXPECT_EQ(warnings[0].text, "\"Ctrl+Alt+J\" is set for both \"Open Dictionary\" and \"Settings\" \u2014 "
                                        "only one will fire. Give them different combinations.");
        }
        EXPECT_TRUE(d->isVisible());
        // Compares the whole record, so a check that ran after part of the values had been copied
        // would show up here.
        EXPECT_EQ(fields_of(cfg), record);
        EXPECT_EQ(sorvane::testing::read_file(config_path()), file);
        EXPECT_TRUE(startup_calls.empty());
        EXPECT_FALSE(cfg.window_geometry.contains("settings_dialog"));
    }
    // The edits are still there; a good link lets it through.
    EXPECT_EQ(h->hotkey_live_audio->hotkey_text(), "Ctrl+Alt+T");
    // The link was the last entry still wrong, so this one correction is enough. The edits made
    // during the earlier refusals are saved along with it.
    g->voice_audio_url->setText("http://audio.example");
    warnings.clear();
    d->save();
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(cfg.voice_audio_animecards_url, "http://audio.example");
    EXPECT_EQ(startup_calls, std::vector<bool>{true});
}

// Login start is set on a plain save too: untouched and readable still gives one call with false.
// When the state couldn't be read, the untouched box says nothing about it, so writing it might
// switch off an existing entry. Ticking the box makes it the user's choice, and it is written.
TEST_F(SaveTest, StartAtLoginIsSetOnEverySaveUnlessItCouldNotBeRead) {
    struct Case {
        const char* name;
        bool unreadable;
        bool tick;
        std::vector<bool> calls;
    } const cases[] = {
        {"readable, untouched", false, false, {false}},
        {"readable, ticked", false, true, {true}},
        {"unreadable, untouched", true, false, {}},
        {"unreadable, ticked", true, true, {true}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set before open(), so it holds for the whole life of that round's dialog.
        startup_unreadable = k.unreadable;
        startup_calls.clear();
        SettingsDialog* d = open();
        if (k.tick) d->general_tab()->start_on_startup->setChecked(true);
        d->save();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(startup_calls, k.calls);
    }
}

TEST_F(SaveTest, UntouchedRemoteFieldsKeepWhatTheExtensionStored) {
    SettingsDialog* d = open();
    const QString token = cfg.web_extension_token;
    // While the dialog is open: the extension changes its settings, the
    // server moves to another port.
    cfg.web_extension_mode = "hover";
    // These changes go straight into the record the dialog is working on, behind the back of
    // controls that still show the old values.
    cfg.web_extension_sites.insert(core::kYoutubeSiteKey, false);
    cfg.web_extension_port = 9555;
    cfg.conjugation_display = "core_plus";
    // The user changes one of them here: that one is written.
    settings::select_combo_data(d->web_extension_tab()->web_ext_target_lang, QString("ja"));
    // A pairing-code field left empty keeps the stored code.
    d->web_extension_tab()->web_ext_token->clear();
    d->save();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    // These controls were not touched, so their outdated contents must not overwrite what arrived
    // in the meantime. The target language was changed by the user and is written.
    EXPECT_EQ(cfg.web_extension_mode, "hover");
    EXPECT_FALSE(cfg.web_extension_sites.value(core::kYoutubeSiteKey, true));
    EXPECT_EQ(cfg.web_extension_port, 9555);
    EXPECT_EQ(cfg.conjugation_display, "core_plus");
    EXPECT_EQ(cfg.web_extension_target_lang, "ja");
    EXPECT_EQ(cfg.web_extension_token, token);
    EXPECT_EQ(saved()["web_extension_port"], 9555);
}

TEST_F(SaveTest, ControlsLeftAloneWriteNothing) {
    // With no voices the combo box would have nothing else to show, and the empty id would survive
    // without proving anything.
    ASSERT_FALSE(services::list_voices().isEmpty());
    // Values the controls have no item for: they show another one.
    cfg.tts_voice_id.clear();
    cfg.click_lookup_toolbar_position = "center";
    cfg.save();
    SettingsDialog* d = open();
    d->save();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    // The record keeps the empty id although the control shows some voice. Being displayed doesn't
    // count as being chosen.
    EXPECT_EQ(cfg.tts_voice_id, "");
    EXPECT_EQ(saved()["tts_voice_id"], "");
    EXPECT_EQ(cfg.click_lookup_toolbar_position, "center");
}

TEST_F(SaveTest, FieldsNeverFetchedKeepTheSavedMapping) {
    anki_up = false;
    cfg.anki_fields.word = "Expression";
    cfg.anki_fields.meaning = "Glossary";
    SettingsDialog* d = open();
    // Makes sure of the starting point: without a field list from Anki, the row can't show the
    // saved "Expression".
    ASSERT_EQ(role("word")->currentText(), settings::NONE_LABEL);
    // The collected value is empty, so committing it as it stands would wipe the mapping. The
    // checks after the save show that it is held back.
    EXPECT_EQ(d->collect_values()["anki_fields"]["word"], "");
    d->save();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(cfg.anki_fields.word, "Expression");
    EXPECT_EQ(cfg.anki_fields.meaning, "Glossary");
    EXPECT_EQ(saved()["anki_fields"]["word"], "Expression");
}

// ---- failures ----

TEST_F(SaveTest, AnUnwritableFolderSavesNothingAndARetrySucceeds) {
    // Done while the folder is still writable, so there is a file whose bytes can be compared
    // later.
    cfg.save();
    const QByteArray file_before = sorvane::testing::read_file(config_path());
    const Json record_before = fields_of(cfg);
    SettingsDialog* d = open();
    d->translation_tab()->deepl_key->setText("new-key");
    d->web_extension_tab()->web_ext_port->setValue(9001);
    {
        // Locked just for the inner block. The folder is writable again before the checks and the
        // second save. The existing file isn't locked itself; the save fails because it has to
        // create a file in the folder.
        ReadOnlyFolder folder(core::app_dir());
        if (!folder.blocked()) GTEST_SKIP() << "the data folder can't be made read-only here";
        d->save();
    }
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_EQ(criticals[0].title, "Couldn't save settings");
    EXPECT_TRUE(criticals[0].text.startsWith("Your settings weren't saved.\n\nConfigError: Could not save"))
        << criticals[0].text.toStdString();
    EXPECT_TRUE(criticals[0].text.endsWith("\n\nDetails were written to " + core::error_log_path() + "."));
    EXPECT_TRUE(d->isVisible());
    // The new values must not linger in memory after a failed write, or the program would run on
    // settings that are gone at the next start.
    EXPECT_EQ(fields_of(cfg), record_before);
    EXPECT_EQ(sorvane::testing::read_file(config_path()), file_before);
    // Login start is left alone as well, so a failed save has no effect outside the program.
    EXPECT_TRUE(startup_calls.empty());

    // The folder is writable again: the same press saves.
    d->save();
    // Still the one error from the first attempt. The edits had stayed in the controls, so nothing
    // had to be entered again.
    EXPECT_EQ(criticals.size(), 1u);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(saved()["web_extension_port"], 9001);
    EXPECT_EQ(cfg.deepl_api_key, "new-key");
}

TEST_F(SaveTest, ACallbackThatFailsReportsTheSettingsAsSaved) {
    // The callback runs after the file has been written, so its failure can't undo the save. The
    // message has to say so and must not claim that the settings were lost.
    SettingsDialog* d = open([] { throw core::ConfigError("hotkeys are gone"); });
    d->dashboard_tab()->dashboard_sync_token->setText("t-1");
    d->save();
    EXPECT_TRUE(file_text(core::error_log_path()).contains("saving settings"));
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_EQ(criticals[0].text, "Your settings were saved, but applying them failed.\n\nConfigError: hotkeys are "
                                 "gone\n\nDetails were written to " +
                                     core::error_log_path() + ".");
    // The dialog stays open although the values are stored, unlike after a save that went through
    // completely.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(cfg.dashboard_sync_token, "t-1");
    EXPECT_TRUE(saved().contains("dashboard_sync_token"));
    EXPECT_EQ(core::Config::load().dashboard_sync_token, "t-1");
}

TEST_F(SaveTest, ASaveAskedForDuringASaveDoesNothing) {
    int calls = 0;
    SettingsDialog* d = open([&] {
        ++calls;
        dialog->save();  // as a nested event loop could
    });
    d->save();
    // The inner call came back without running the callback again. Otherwise the two would call
    // each other without end.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // The guard is down again afterwards.
    d->show();
    d->save();
    EXPECT_EQ(calls, 2);
}

// ---- unsaved changes ----

TEST_F(SaveTest, ClosingBeforeTheListsSettledNeverAsks) {
    // Long enough that the Anki lists are still on their way when the dialog is cancelled, yet
    // well below the limit TearDown allows for the thread to finish. The dialog is built by hand
    // because open() would wait for the baseline.
    delay_ms = 3000;
    dialog = std::make_unique<SettingsDialog>(cfg, nullptr, std::function<void()>{}, fake_services());
    dialog->show();
    dialog->dashboard_tab()->dashboard_sync_token->setText("changed");
    EXPECT_FALSE(dialog->has_baseline());
    // There is an edit, but without a baseline nothing to compare it with, so the dialog closes
    // without asking.
    EXPECT_TRUE(cancel(BoxAnswerer::No).empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(SaveTest, WhatCountsAsAChange) {
    // Run both ways because the Anki controls end up with different contents, and neither state
    // may look like an edit by the user.
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "Anki up" : "Anki down");
        anki_up = up;
        SettingsDialog* d = open();
        EXPECT_FALSE(d->has_unsaved_changes());
        // Changed and changed back; blanks around a text.
        d->translation_tab()->deepl_free->setChecked(!d->translation_tab()->deepl_free->isChecked());
        d->translation_tab()->deepl_free->setChecked(!d->translation_tab()->deepl_free->isChecked());
        // Compared after trimming, so added blanks aren't a change, just as they wouldn't be
        // stored.
        d->dashboard_tab()->dashboard_url->setText(" " + cfg.dashboard_url + "\u3000");
        EXPECT_FALSE(d->has_unsaved_changes());
        // A mapping row on "(none)" reads as the empty name.
        const Json fields = d->collect_values()["anki_fields"];
        EXPECT_EQ(fields["notes"], "");
        d->dashboard_tab()->dashboard_sync_token->setText("x");
        EXPECT_TRUE(d->has_unsaved_changes());
        d->dashboard_tab()->dashboard_sync_token->clear();
        d->web_extension_tab()->web_ext_youtube->setChecked(false);
        EXPECT_TRUE(d->has_unsaved_changes());
        // Put back before the next edit, as the token was above, so that each check has a single
        // change to find.
        d->web_extension_tab()->web_ext_youtube->setChecked(true);
        settings::select_combo_data(d->general_tab()->theme_combo, QString("light"));
        EXPECT_TRUE(d->has_unsaved_changes());
        dialog.reset();
    }
}

TEST_F(SaveTest, TheQuestionAndItsAnswers) {
    SettingsDialog* d = open();
    // Nothing changed: closes at once.
    EXPECT_TRUE(cancel().empty());
    EXPECT_FALSE(d->isVisible());
    // Closing without changes still remembers the window size.
    EXPECT_TRUE(cfg.window_geometry.contains("settings_dialog"));

    // Three ways of declining: clicking No, pressing Enter, which lands on the default button, and
    // Escape. Each has to leave the dialog as it was.
    for (const BoxAnswerer::Answer answer : {BoxAnswerer::No, BoxAnswerer::Enter, BoxAnswerer::Escape}) {
        SCOPED_TRACE(int(answer));
        // Emptied because an earlier close has stored a size. Otherwise the check that declining
        // writes none would fail.
        cfg.window_geometry = {};
        const QByteArray file_before = sorvane::testing::read_file(config_path());
        d = open();
        d->translation_tab()->deepl_key->setText("changed");
        const int parked = core::parked_thread_count();
        const std::vector<SeenBox> seen = cancel(answer);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].title, "Discard changes?");
        EXPECT_EQ(seen[0].text, "You have unsaved changes. Discard them and close Settings?");
        EXPECT_TRUE(seen[0].no_is_default);
        EXPECT_TRUE(seen[0].yes_is_danger);
        // Declined: still open, nothing parked, no size written.
        EXPECT_TRUE(d->isVisible());
        // Not an exact comparison, since threads parked earlier may finish while the question is
        // open. The number just must not grow.
        EXPECT_LE(core::parked_thread_count(), parked);
        EXPECT_FALSE(cfg.window_geometry.contains("settings_dialog"));
        EXPECT_EQ(sorvane::testing::read_file(config_path()), file_before);
    }
    // Acts on the dialog the last round left open, with its edited key still in place, so the
    // question comes up once more.
    EXPECT_EQ(cancel(BoxAnswerer::Yes).size(), 1u);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(cfg.deepl_api_key, "");
    // Discarding drops the edits but not the window size, which goes to the file even when the
    // answer is Yes.
    EXPECT_TRUE(saved()["window_geometry"].contains("settings_dialog"));
}

TEST_F(SaveTest, ASizeThatCannotBeStoredStillCloses) {
    SettingsDialog* d = open();
    // Locked after the dialog has opened and released when the test returns, before TearDown runs.
    ReadOnlyFolder folder(core::app_dir());
    if (!folder.blocked()) GTEST_SKIP() << "the data folder can't be made read-only here";
    EXPECT_TRUE(cancel().empty());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // No test step saved anything beforehand, so a missing file confirms that storing the size
    // really failed and that the dialog closed regardless.
    EXPECT_FALSE(QFile::exists(config_path()));
}

}  // namespace
