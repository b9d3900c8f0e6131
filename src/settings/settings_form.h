#pragma once

#include <QSlider>
#include <QString>
#include <QVariant>
#include <span>

class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QSpinBox;
class QScrollArea;
class QWidget;

// The pieces every Settings tab is laid out with, and the defaults that its
// sliders reset to.
namespace sorvane::settings {

// The "no field" entry of the Anki field-mapping combos; read as an empty
// field name wherever a mapping is read.
inline constexpr char NONE_LABEL[] = "(none)";

// Declared defaults of the settings record, read from a default-made record
// so that they can never differ from it.
int DEFAULT_VAD_SILENCE_MS();
int DEFAULT_OVERLAY_OPACITY();
int DEFAULT_SUBTITLE_SCALE();
int DEFAULT_VN_REFRESH_INTERVAL_MS();
int DEFAULT_VN_SETTLE_DELAY_MS();
int DEFAULT_LOOKUP_POPUP_SCALE();
int DEFAULT_UNLOAD_IDLE_MODELS_MINUTES();

// The form layout of a tab page, installed on `tab`: roomier margins and
// spacing than the toolkit's.
QFormLayout* new_form(QWidget* tab);

// A full-width group heading row, upper-cased. Every heading but a tab's
// first gets 8 px more room above it.
void section_header(QFormLayout* form, const QString& text, bool first = false);

// The scrolling frame of a tab's page, made in `parent`: the page scrolls
// vertically by itself, never horizontally, and asks for no more height than
// the window gives it. Build the page in its viewport, then setWidget it.
QScrollArea* scroll_page(QWidget* parent);

// Keeps a combo as wide as the form makes it, whatever its longest item.
void cap_combo_width(QComboBox* combo, int length = 18);

// Appends an item holding `data`; a non-empty tooltip goes on that item.
void add_combo_item(QComboBox* combo, const QString& text, const QVariant& data, const QString& tooltip = {});

// One entry of a fixed choice: shown text, stored value, item tooltip.
struct ComboEntry {
    const char* text;
    const char* value;
    const char* tooltip = "";
};
// Appends the entries in order (texts UTF-8, values Latin-1).
void add_combo_entries(QComboBox* combo, std::span<const ComboEntry> entries);

// A combo made in `parent` (the page it is laid out on, so the style sheet
// reaches it once rather than again when a form row takes it) holding the
// entries, with the one whose value is `stored` current.
QComboBox* entry_combo(QWidget* parent, std::span<const ComboEntry> entries, const QString& stored);

// Greys out the item holding `data`, whose reason shows as its tooltip: a
// choice that can never work here cannot be picked (a saved one still shows).
void disable_combo_item(QComboBox* combo, const QVariant& data, const QString& reason);

// Makes the first item holding `data` current, or the first item when none
// does.
void select_combo_data(QComboBox* combo, const QVariant& data);

// A horizontal slider that a double-click sets back to its default, through
// the ordinary setter so that linked controls follow.
class ResettableSlider : public QSlider {
    Q_OBJECT
public:
    explicit ResettableSlider(int default_value, QWidget* parent = nullptr);
    int default_value() const { return default_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int default_;
};

// One numeric setting as a stretching slider beside a 90 px spin box with
// the same range, step and value, linked both ways once both hold the value
// (out of range shows the bound). The slider alone carries `tooltip`.
struct SliderSpin {
    ResettableSlider* slider;
    QSpinBox* spin;
    QHBoxLayout* row;
};
SliderSpin slider_spin(int default_value, int minimum, int maximum, int step, int value, const QString& suffix,
                       const QString& tooltip);

}  // namespace sorvane::settings
