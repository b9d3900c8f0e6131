// The Web Extension tab and its settings file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

#include "core/config.h"
#include "settings/settings_form.h"
#include "settings/web_extension_tab.h"
#include "support/qt_printers.h"

using namespace sorvane;
using settings::WebExtensionTab;

namespace {

// A file that cannot be opened reads as the marker text, which tells it apart from an empty file.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces what the file held. The assertion ends only this helper, not the test that called it.
// The file is flushed and closed on return, so the tab can read it at once.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Drives a real tab whose dialogs are replaced by lambdas: a click on Export or Import takes its
// path from chosen, the request is kept in asked, and a warning lands in warnings instead of a box
// that would wait for a user. Tests set chosen, click, then read the lists.
class WebExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        services.save_file_name = [this](QWidget* parent, const QString& caption, const QString& path,
                                         const QString& filter) {
            asked << QStringList{caption, path, filter};
            // The tab is looked up when the dialog is asked for, so the check still holds after
            // make() has put a new one in place.
            EXPECT_EQ(parent, tab.get());
            return chosen;
        };
        services.open_file_name = services.save_file_name;
        services.warning = [this](QWidget*, const QString& title, const QString& text) {
            warnings << title + ": " + text;
        };
        make();
    }
    // Called again by tests that have changed cfg or want untouched controls. The old tab is
    // destroyed once the new one is built, so widget pointers taken from it must not be kept.
    void make() { tab = std::make_unique<WebExtensionTab>(cfg, services); }

    // What the controls show, as one line per key.
    QStringList shown() const {
        // The order matters: the import test picks a line by its index, from 0 for the port to 6
        // for the scale. The scale shows slider and spin box, so a pair out of step would be seen.
        // The enabled box and the token are left out, and tests check them on their own.
        return {QString::number(tab->web_ext_port->value()),
                tab->web_ext_mode->currentData().toString(),
                tab->web_ext_target_lang->currentData().toString(),
                QString("twitch=%1 youtube=%2").arg(tab->web_ext_twitch->isChecked()).arg(tab->web_ext_youtube->isChecked()),
                QString("scan=%1").arg(tab->web_ext_lookup_enabled->isChecked()),
                tab->web_ext_lookup_modifier->currentData().toString(),
                QString("%1/%2").arg(tab->web_ext_lookup_scale->value()).arg(tab->web_ext_lookup_scale_spin->value())};
    }
    // Goes through a file and the button, so reading, parsing and warnings are covered too. The
    // next call overwrites in.json, and chosen stays on it.
    void import_text(const QByteArray& bytes) {
        chosen = folder.filePath("in.json");
        write_file(chosen, bytes);
        QTest::mouseClick(tab->import_btn, Qt::LeftButton);
    }

    QTemporaryDir folder;
    core::Config cfg;
    settings::SettingsServices services;
    std::unique_ptr<WebExtensionTab> tab;
    // An empty path stands for a cancelled dialog.
    QString chosen;
    QList<QStringList> asked;
    QStringList warnings;
};

}  // namespace

TEST_F(WebExtensionTest, ControlsStartFromTheRecord) {
    EXPECT_EQ(shown(), QStringList({"8420", "toggle", "en", "twitch=1 youtube=1", "scan=0", "shift", "100/100"}));
    EXPECT_EQ(tab->web_ext_token->text(), cfg.web_extension_token);
    EXPECT_TRUE(tab->web_ext_token->isReadOnly());
    EXPECT_FALSE(tab->web_ext_enabled->isChecked());
    EXPECT_EQ(tab->web_ext_lookup_scale_spin->suffix(), "%");
    EXPECT_EQ(tab->web_ext_lookup_scale_spin->width(), 90);
    EXPECT_EQ(tab->web_ext_lookup_scale->toolTip(),
              "Scales the Scanning popup in the browser. Double-click to reset to 100%.");

    // Three of these values cannot be shown as they stand: port 80 is raised to 1024, "Hover" with
    // a capital falls back to "toggle", and "meta" falls back to "shift".
    cfg.web_extension_port = 80;
    cfg.web_extension_mode = "Hover";
    cfg.web_extension_target_lang = "ja";
    cfg.web_extension_sites = {{core::kYoutubeSiteKey, false}};  // Twitch missing: checked
    cfg.web_extension_word_lookup_enabled = true;
    cfg.web_extension_word_lookup_modifier = "meta";
    cfg.web_extension_lookup_popup_scale = 150;
    cfg.web_extension_enabled = true;
    make();
    EXPECT_EQ(shown(), QStringList({"1024", "toggle", "ja", "twitch=1 youtube=0", "scan=1", "shift", "150/150"}));
    EXPECT_TRUE(tab->web_ext_enabled->isChecked());

    // Slider and spin box follow each other; a double-click gives 100.
    tab->web_ext_lookup_scale_spin->setValue(70);
    EXPECT_EQ(tab->web_ext_lookup_scale->value(), 70);
    // Only the slider is touched here, so this tests the link the other way.
    QTest::mouseDClick(tab->web_ext_lookup_scale, Qt::LeftButton);
    EXPECT_EQ(tab->web_ext_lookup_scale_spin->value(), 100);
}

TEST_F(WebExtensionTest, ExportWritesTheGoldenFile) {
    tab->web_ext_port->setValue(9001);
    tab->web_ext_mode->setCurrentIndex(1);
    tab->web_ext_youtube->setChecked(false);
    tab->web_ext_lookup_modifier->setCurrentIndex(3);
    tab->web_ext_lookup_scale->setValue(130);
    chosen = folder.filePath("out.json");
    QTest::mouseClick(tab->export_btn, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({"Export Web Extension Settings", "sorvane2-web-extension.json",
                                     "JSON Files (*.json)"}));
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(read_file(chosen), read_file(QStringLiteral(SORVANE2_SOURCE_ROOT) +
                                           "/tests/settings/data/web-extension-export.json"));
    // Nothing but the controls was read or written.
    EXPECT_EQ(cfg.web_extension_port, 8420);

    // A cancelled export writes nothing.
    chosen.clear();
    QTest::mouseClick(tab->export_btn, Qt::LeftButton);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"out.json"});
}

TEST_F(WebExtensionTest, ExportThenImportRestoresTheSeven) {
    tab->web_ext_port->setValue(9100);
    tab->web_ext_target_lang->setCurrentIndex(1);
    tab->web_ext_twitch->setChecked(false);
    tab->web_ext_lookup_enabled->setChecked(true);
    tab->web_ext_lookup_scale->setValue(60);
    const QStringList exported = shown();
    chosen = folder.filePath("round.json");
    QTest::mouseClick(tab->export_btn, Qt::LeftButton);

    QTest::mouseClick(tab->reset_btn, Qt::LeftButton);
    // The enabled box and the code change after the export, so an import that touched either would
    // be caught below.
    tab->web_ext_enabled->setChecked(true);
    tab->new_code();
    const QString token = tab->web_ext_token->text();
    // Without this, an import that did nothing could pass.
    ASSERT_NE(shown(), exported);
    QTest::mouseClick(tab->import_btn, Qt::LeftButton);
    EXPECT_EQ(asked.last(), QStringList({"Import Web Extension Settings", "", "JSON Files (*.json)"}));
    EXPECT_EQ(shown(), exported);
    EXPECT_TRUE(tab->web_ext_enabled->isChecked());
    EXPECT_EQ(tab->web_ext_token->text(), token);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(WebExtensionTest, ImportTakesEachValidMemberAndIgnoresTheRest) {
    const QStringList start = shown();  // 8420 toggle en both shift 100
    // The rows show how strict the import is for each key. The port is read loosely, cut to a
    // whole number and kept within 1024 to 65535: 8421.9 gives 8421, the text "9000" gives 9000,
    // and true ends up at 1024. The scale must be written as a plain whole number: 120.0 is
    // ignored, and 49 and 201 are ignored too, not clamped. The scan box goes by truthiness, so
    // the text "false" ticks it while "" leaves it clear.
    struct Case {
        const char* json;
        int changed_line;  // -1: nothing changes
        const char* shows;
    } const cases[] = {
        {R"({"web_extension_mode": "hover"})", 1, "hover"},
        {R"({"web_extension_mode": "Hover"})", -1, ""},
        {R"({"web_extension_target_lang": "fr"})", -1, ""},
        {R"({"web_extension_target_lang": "ja"})", 2, "ja"},
        {R"({"web_extension_word_lookup_modifier": "meta"})", -1, ""},
        {R"({"web_extension_word_lookup_modifier": "middle"})", 5, "middle"},
        {R"({"web_extension_lookup_popup_scale": 49})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": 201})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": 120.5})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": 120.0})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": 1.2e2})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": "120"})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": true})", -1, ""},
        {R"({"web_extension_lookup_popup_scale": 120})", 6, "120/120"},
        {R"({"web_extension_port": 70000})", 0, "65535"},
        {R"({"web_extension_port": 80})", 0, "1024"},
        {R"({"web_extension_port": 8421.9})", 0, "8421"},
        {R"({"web_extension_port": "9000"})", 0, "9000"},
        {R"({"web_extension_port": true})", 0, "1024"},
        {R"({"web_extension_port": 1e300})", 0, "65535"},
        {R"({"web_extension_port": -1e300})", 0, "1024"},
        {R"({"web_extension_port": "123456789012345678901234567890"})", 0, "65535"},
        {R"({"web_extension_sites": {}})", 3, "twitch=1 youtube=1"},
        {R"({"web_extension_sites": {"youtube.com": false, "example.com": false}})", 3, "twitch=1 youtube=0"},
        {R"({"web_extension_sites": ["twitch.tv"]})", -1, ""},
        {R"({"web_extension_sites": "none"})", -1, ""},
        {R"({"web_extension_word_lookup_enabled": "false"})", 4, "scan=1"},
        {R"({"web_extension_word_lookup_enabled": 0})", -1, ""},
        {R"({"web_extension_word_lookup_enabled": null})", -1, ""},
        {R"({"web_extension_word_lookup_enabled": ""})", -1, ""},
        {R"({"web_extension_sites": {"youtube.com": ""}})", 3, "twitch=1 youtube=0"},
        {R"({"web_extension_enabled": true, "web_extension_token": "0123456789abcdef", "other": 1})", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        make();
        tab->web_ext_twitch->setChecked(false);  // so "missing counts as true" shows
        QStringList expected = shown();
        if (c.changed_line >= 0) expected[c.changed_line] = QString::fromUtf8(c.shows);
        const QString token = tab->web_ext_token->text();
        import_text(c.json);
        EXPECT_EQ(shown(), expected);
        // The last row carries both an enabled flag and a token, and neither may be taken from a
        // file.
        EXPECT_FALSE(tab->web_ext_enabled->isChecked());
        EXPECT_EQ(tab->web_ext_token->text(), token);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        warnings.clear();
    }
    Q_UNUSED(start);
}

TEST_F(WebExtensionTest, ImportFailuresChangeNothing) {
    // Valid JSON that is not an object gets one fixed sentence, while for text that does not parse
    // the wording is left open. The rows with a bad port also hold a valid mode, and the mode must
    // not change: a port that cannot be converted refuses the whole import, unlike a bad scale or
    // language, which is skipped on its own.
    struct Case {
        QByteArray bytes;
        const char* warning;  // a regular expression
    } const cases[] = {
        {"[1, 2]", "^Import failed: That file doesn't contain a valid settings object\\.$"},
        {"42", "^Import failed: That file doesn't contain a valid settings object\\.$"},
        {"\"text\"", "^Import failed: That file doesn't contain a valid settings object\\.$"},
        {"", "^Import failed: .+"},
        {"{\"web_extension_mode\": ", "^Import failed: .+"},
        {"\xEF\xBB\xBF{\"web_extension_mode\": \"hover\"}", "^Import failed: .+"},
        {"{\"web_extension_mode\": \"hover\", \"x\": \"\xFF\xFE\"}", "^Import failed: .+UTF-8"},
        {R"({"web_extension_port": null, "web_extension_mode": "hover"})", "^Import failed: .+port"},
        {R"({"web_extension_port": [1], "web_extension_mode": "hover"})", "^Import failed: .+port"},
        {R"({"web_extension_port": {}, "web_extension_mode": "hover"})", "^Import failed: .+port"},
        {R"({"web_extension_port": "80a", "web_extension_mode": "hover"})", "^Import failed: .+port"},
    };
    const QStringList before = shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        import_text(c.bytes);
        EXPECT_EQ(shown(), before);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(QRegularExpression(c.warning).match(warnings[0]).hasMatch()) << warnings[0].toStdString();
        warnings.clear();
    }
    // A file that cannot be read.
    chosen = folder.filePath("missing.json");
    QTest::mouseClick(tab->import_btn, Qt::LeftButton);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Import failed: "));
    EXPECT_EQ(shown(), before);
}

TEST_F(WebExtensionTest, ResetAndNewCode) {
    // Each line of shown() is moved off its default first, so a control that Reset passed over
    // would show.
    tab->web_ext_port->setValue(9999);
    tab->web_ext_mode->setCurrentIndex(1);
    tab->web_ext_target_lang->setCurrentIndex(1);
    tab->web_ext_twitch->setChecked(false);
    tab->web_ext_lookup_enabled->setChecked(true);
    tab->web_ext_lookup_modifier->setCurrentIndex(2);
    tab->web_ext_lookup_scale->setValue(180);
    tab->web_ext_enabled->setChecked(true);
    const QString token = tab->web_ext_token->text();
    QTest::mouseClick(tab->reset_btn, Qt::LeftButton);
    EXPECT_EQ(shown(), QStringList({"8420", "toggle", "en", "twitch=1 youtube=1", "scan=0", "shift", "100/100"}));
    EXPECT_TRUE(tab->web_ext_enabled->isChecked());
    EXPECT_EQ(tab->web_ext_token->text(), token);

    const QRegularExpression code("^[0-9a-f]{16}$");
    QTest::mouseClick(tab->new_code_btn, Qt::LeftButton);
    const QString first = tab->web_ext_token->text();
    QTest::mouseClick(tab->new_code_btn, Qt::LeftButton);
    const QString second = tab->web_ext_token->text();
    EXPECT_TRUE(code.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(code.match(second).hasMatch());
    EXPECT_NE(first, second);
    EXPECT_NE(first, token);
    EXPECT_TRUE(tab->web_ext_token->isReadOnly());
    EXPECT_EQ(cfg.web_extension_token, token);  // only Save stores it
}

TEST_F(WebExtensionTest, AFailedExportLeavesTheOldFileWhole) {
    chosen = folder.filePath("keep.json");
    const QByteArray old = "{\n  \"web_extension_port\": 8000\n}";
    // Written before the limit is lowered, since these 32 bytes would not fit under it.
    write_file(chosen, old);
    // A file-size limit makes the write run short, like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    // Only the soft limit moves, because a process may raise it back up to the hard one without
    // privileges. Sixteen bytes is less than an export needs.
    small.rlim_cur = 16;
    // A write past the limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with an error that the tab can report.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::mouseClick(tab->export_btn, Qt::LeftButton);
    // Lifted before the checks: a failed ASSERT returns at once, and the limit would then stay on
    // for the rest of the process.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Export failed: ")) << warnings[0].toStdString();
    EXPECT_EQ(read_file(chosen), old);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"keep.json"});  // no temporary left
}
