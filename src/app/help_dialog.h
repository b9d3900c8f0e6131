#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "ui/shell_window.h"

class QLabel;
class QTextBrowser;

namespace sorvane::core {
struct Config;
}

namespace sorvane::app {

// The page template: "{muted}" (the theme's muted text colour) seven times,
// "{version}" once, and named slots for the user's hotkeys and for what this
// build includes.
extern const char* const HELP_HTML;

// What the page says of this build and this run beyond the settings.
struct HelpFacts {
    bool jlpt = false;  // JLPT lists are installed
    // Why the action's hotkey text does not work here ("not available on
    // this system"); empty when nothing is known against it.
    std::function<QString(const QString& action_id, const QString& sequence)> hotkey_note;
};

// The template filled in: hints from the hotkeys of `cfg` with what `facts`
// knows against them, and a plain line for each engine this build lacks.
QString help_html(const QString& muted, const QString& version, const core::Config& cfg,
                  const HelpFacts& facts = {});

// The program's one reference page: every feature with its hotkey, in a
// scrollable view. Closing only hides it and remembers its size.
class HelpDialog : public QDialog, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit HelpDialog(core::Config& cfg, HelpFacts facts = {}, QWidget* parent = nullptr);

    void done(int result) override;

    QTextBrowser* browser() const { return browser_; }
    QLabel* mascot_label() const { return mascot_label_; }

public slots:
    // Re-applies what the application style sheet can't reach: the glyph's
    // accent colour and the page's muted colour.
    void refresh_theme() override;
    // Renders the page again, for hotkeys that changed.
    void refresh_page();

protected:
    void showEvent(QShowEvent* event) override;

private:
    core::Config& cfg_;
    HelpFacts facts_;
    QLabel* mascot_label_ = nullptr;
    QTextBrowser* browser_ = nullptr;
};

}  // namespace sorvane::app
