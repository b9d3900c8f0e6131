#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTextBrowser;

namespace sorvane::core {
struct Config;
}

namespace sorvane::app {

// The page template: "{muted}" (the theme's muted text colour) seven times
// and "{version}" once; no other braces.
extern const char* const HELP_HTML;

// The template filled in.
QString help_html(const QString& muted, const QString& version);

// The program's one reference page: every feature with its default hotkey,
// in a scrollable view. Closing only hides it and remembers its size.
class HelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit HelpDialog(core::Config& cfg, QWidget* parent = nullptr);

    void done(int result) override;

    QTextBrowser* browser() const { return browser_; }
    QLabel* mascot_label() const { return mascot_label_; }

public slots:
    // Re-applies what the application style sheet can't reach: the glyph's
    // accent colour and the page's muted colour.
    void refresh_theme();

protected:
    void showEvent(QShowEvent* event) override;

private:
    core::Config& cfg_;
    QLabel* mascot_label_ = nullptr;
    QTextBrowser* browser_ = nullptr;
};

}  // namespace sorvane::app
