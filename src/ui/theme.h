#pragma once

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>

class QApplication;
class QColor;
class QWidget;

// The system's colours and everything baked from them: the colour tokens of
// the installed palette, the application style sheet, the drop-down arrow
// image, title-bar and popup-frame colours, and the application icon.
//
// Tokens are read by name at the moment they are used; a mode switch changes
// what every later read returns. GUI thread only.
namespace sorvane::ui::theme {

// Base tokens of the installed palette: "#rrggbb".
QString BG();
QString BG_RAISED();
QString BG_INPUT();
QString BORDER();
QString TEXT();
QString TEXT_MUTED();
QString ACCENT();
QString GREEN();
QString RED();
QString WARN();

// Shades derived from the installed palette when it is installed.
QString BG_INPUT_HOVER();
QString BORDER_SOFT();
QString BORDER_HOVER();
QString ACCENT_HOVER();
QString ACCENT_PRESSED();
QString ACCENT_TINT_BG();  // "rgba(r, g, b, a)"
QString ACCENT_TINT_TEXT();
// The signal colours as text: nudged where the base colour reads below 4.5:1
// on the window, card or input background.
QString ACCENT_TEXT();
QString RED_TEXT();
QString WARN_TEXT();

// The application style sheet as last built.
QString STYLESHEET();

// The installed palette as a QPalette, for what no rule of the sheet reaches:
// the window of Qt's own dialogs (files, colours, message boxes), item views
// without a rule, tool buttons.
QPalette application_palette();

// Gives the application the installed palette and STYLESHEET followed by
// `extra_rules`. The shell calls it at start and after every theme switch.
void apply_to_application(QApplication* app, const QString& extra_rules = {});

// Switches the palette to "light" (any other text gives the dark one),
// re-renders the drop-down arrow and rebuilds STYLESHEET. Applying the sheet
// to the application and re-theming open windows is the caller's job. The
// same text as the current mode changes nothing.
void set_mode(const QString& mode);

// Writes the drop-down arrow image for the installed palette into the data
// folder. Needs the application object. Throws sorvane::Error when the data
// folder cannot be created; a failed write is silent.
void ensure_combo_arrow_icon();

// The application icon from the installation folder, loaded once.
QIcon app_icon();

// Colours the native title bar of a shown top-level window: the theme's
// background, with dark captions exactly while the mode is "dark".
void apply_titlebar(QWidget* widget);

// Recolours the native frame of every drop-down list, menu and tooltip when it
// is shown. Installs one filter on the application however often it is called.
void install_popup_dark_mode_filter(QApplication* app);

// A filled, antialiased circle of the colour, size by size pixels.
QPixmap status_dot(const QString& color_hex, int size = 8);

namespace detail {

// color blended toward target by amount (0 gives color, 1 gives target).
QString mix(const QString& hex_color, const QString& target, double amount);
// "rgba(r, g, b, alpha)" with alpha written in its shortest exact form.
QString rgba(const QString& hex_color, double alpha);

// The contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

QString mode();
QString build_stylesheet();
QString icon_path();
QString combo_arrow_path();
QString combo_arrow_url();
// The style-sheet value of an image path: url("...") with the path quoted.
QString css_url(const QString& path);

// The native title-bar call. Tests replace it to watch what is asked for;
// giving an empty function restores the real one.
using TitlebarCall =
    std::function<void(quintptr hwnd, const QString& caption_color_hex, bool dark,
                       const std::optional<QString>& border_color_hex)>;
void set_titlebar_call(TitlebarCall call);

}  // namespace detail
}  // namespace sorvane::ui::theme
