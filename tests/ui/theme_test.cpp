/*
 * Checks the colours a mode gives, the style sheet built from them, the arrow image that sheet
 * points to and the title-bar colours handed to the window layer. Some checks read the sheet as
 * text; others set it on qApp, grab a widget into an image and compare pixels. The mode, the arrow
 * file, the title-bar call and the application style sheet belong to the whole process, so what a
 * test puts on qApp is cleared before it ends. Several tests read dark values without calling
 * set_mode() and so need the dark mode in force when they start.
 */
#include "ui/theme.h"

#include "core/error.h"
#include "core/paths.h"
#include "platform/winapi_backend.h"
#include "support/drawn_contrast.h"

#include <QApplication>
#include <QStyle>
#include <QAbstractItemView>
#include <QTest>
#include <QMessageBox>
#include <QFileDialog>
#include <QColorDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

#include <algorithm>
#include <vector>

namespace theme = sorvane::ui::theme;
using sorvane::core::app_dir;

namespace {

// The dark palette's muted grey, lifted just enough to read on a card.
const QString kDarkMuted = QStringLiteral("#8c8c96");

// The declarations of the rule with exactly this selector, or a null string.
QString rule(const QString& sheet, const QString& selector) {
    // The selector must open a line and run up to the brace, so asking for "QPushButton" finds
    // neither "QPushButton:hover" nor a rule where it ends a longer selector.
    const QString head = selector + QStringLiteral(" {\n");
    qsizetype at = sheet.startsWith(head) ? 0 : sheet.indexOf(QLatin1Char('\n') + head);
    if (at < 0) return {};
    // A match further down starts at the newline before the selector; stepping over it keeps the
    // body offset right.
    if (at > 0) ++at;
    const qsizetype body = at + head.size();
    // The closing brace is left out but the last newline is kept, so a rule holding one
    // declaration comes back as "    background: #e6e8fd;\n".
    return sheet.mid(body, sheet.indexOf(QStringLiteral("}\n"), body) - body);
}

// The selector line of each rule in sheet order. A comma-separated group on one line counts as a
// single entry, and the pattern needs the brace to end the line, so declarations are not picked
// up.
QStringList selectors(const QString& sheet) {
    QStringList out;
    static const QRegularExpression head(QStringLiteral("^([^\\n{}]+) \\{$"), QRegularExpression::MultilineOption);
    for (auto it = head.globalMatch(sheet); it.hasNext();) out << it.next().captured(1);
    return out;
}

// Colours of the fully opaque pixels of an image.
std::vector<QRgb> opaque_colours(const QImage& image) {
    std::vector<QRgb> out;
    // Half-transparent pixels from smoothed edges are skipped, and the alpha byte is masked off so
    // that results compare directly with QColor::rgb() & 0xffffff.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255) out.push_back(image.pixel(x, y) & 0xffffff);
    return out;
}

// Reads the arrow back from disk and wants its solid pixels in one colour. A failed ASSERT here
// leaves this helper alone; the calling test carries on.
void expect_arrow_in(const QString& colour) {
    const QImage arrow(theme::detail::combo_arrow_path());
    ASSERT_FALSE(arrow.isNull()) << "no arrow image written";
    EXPECT_EQ(arrow.size(), QSize(12, 12));
    const auto colours = opaque_colours(arrow);
    // Without this an image with no solid pixels would pass, because the loop below would have
    // nothing to compare.
    ASSERT_FALSE(colours.empty());
    for (QRgb c : colours) EXPECT_EQ(c, QColor(colour).rgb() & 0xffffff);
}

// The arguments of one title-bar call, copied so they can be checked after the call. An empty
// border means that none was asked for, as with an ordinary window; popups pass one.
struct TitlebarRecord {
    quintptr hwnd;
    QString caption;
    bool dark;
    std::optional<QString> border;
};

// Stands in for the real title-bar call while it lives and keeps what it was given, in call order.
// The installed lambda holds this object's address, so the object must stay where it was made.
class TitlebarCalls {
public:
    TitlebarCalls() {
        theme::detail::set_titlebar_call(
            [this](quintptr hwnd, const QString& caption, bool dark, const std::optional<QString>& border) {
                calls.push_back({hwnd, caption, dark, border});
            });
    }
    // Uninstalls the lambda before the vector it writes to is gone.
    ~TitlebarCalls() { theme::detail::set_titlebar_call({}); }
    std::vector<TitlebarRecord> calls;
};

// Pins the colour arithmetic and then the values derived with it. Mixing 6% white into #202028
// gives 32 + 223 * 0.06 = 45.38, so 2d, for red and green, and 40 + 215 * 0.06 = 52.9, so 35, for
// blue: channels are rounded, not cut off.
TEST(Theme, BlendsAndTintsOfTheInstalledPalette) {
    EXPECT_EQ(theme::detail::mix(QStringLiteral("#202028"), QStringLiteral("#ffffff"), 0.06), "#2d2d35");
    EXPECT_EQ(theme::detail::mix(QStringLiteral("#5865f2"), QStringLiteral("#5865f2"), 1.0), "#5865f2");
    EXPECT_EQ(theme::detail::rgba(QStringLiteral("#5865f2"), 0.16), "rgba(88, 101, 242, 0.16)");
    // A whole number keeps its decimal place, "1.0" and not "1", since the text goes into the
    // sheet as it is.
    EXPECT_EQ(theme::detail::rgba(QStringLiteral("#000000"), 1.0), "rgba(0, 0, 0, 1.0)");

    EXPECT_EQ(theme::BG(), "#1a1a20");
    EXPECT_EQ(theme::BG_INPUT_HOVER(), "#2d2d35");
    EXPECT_EQ(theme::ACCENT_TINT_BG(), "rgba(88, 101, 242, 0.16)");
    // Kept from before the switch: the accent and its hover shade are the same in both modes.
    const QString dark_accent_hover = theme::ACCENT_HOVER();

    theme::set_mode(QStringLiteral("light"));
    EXPECT_EQ(theme::BG(), "#f4f4f7");
    EXPECT_EQ(theme::BG_RAISED(), "#ffffff");
    EXPECT_EQ(theme::BORDER_SOFT(), "#e2e2e7");
    EXPECT_EQ(theme::BG_INPUT_HOVER(), "#edeff1");  // lighter than its base in light mode too
    EXPECT_EQ(theme::WARN(), "#9a6b00");
    EXPECT_EQ(theme::ACCENT_TINT_BG(), "rgba(88, 101, 242, 0.16)");
    EXPECT_EQ(theme::ACCENT_HOVER(), dark_accent_hover);
}

// Setting the mode already in force does no work. The missing arrow file is the proof, as a real
// switch writes one; this needs a data folder without an arrow at the start.
TEST(Theme, DarkAtStartChangesNothing) {
    const QString sheet = theme::STYLESHEET();
    theme::set_mode(QStringLiteral("dark"));
    EXPECT_FALSE(QFile::exists(theme::detail::combo_arrow_path()));
    EXPECT_EQ(theme::STYLESHEET(), sheet);
    EXPECT_EQ(theme::detail::mode(), "dark");
}

TEST(Theme, SwitchRedrawsTheArrowInTheNewMutedColourAndOnlyOnce) {
    theme::set_mode(QStringLiteral("light"));
    expect_arrow_in(QStringLiteral("#6b6b76"));
    const QString light_sheet = theme::STYLESHEET();

    // The file serves as a probe: with it deleted, a second switch to the same mode would show
    // itself by writing it again.
    QFile::remove(theme::detail::combo_arrow_path());
    theme::set_mode(QStringLiteral("light"));
    EXPECT_FALSE(QFile::exists(theme::detail::combo_arrow_path()));
    EXPECT_EQ(theme::STYLESHEET(), light_sheet);

    theme::set_mode(QStringLiteral("dark"));
    expect_arrow_in(kDarkMuted);
    EXPECT_NE(theme::STYLESHEET(), light_sheet);
}

// Mode text is compared exactly, including case. "Dark" differs from the current "dark", so the
// switch runs and draws the arrow; it is not "light", so the dark palette is used; and it is not
// "dark", so the title bar is not flagged as dark.
TEST(Theme, AnyOtherModeTextGivesTheDarkPaletteWithLightCaptions) {
    TitlebarCalls recorder;
    theme::set_mode(QStringLiteral("Dark"));
    EXPECT_EQ(theme::detail::mode(), "Dark");
    EXPECT_EQ(theme::BG(), "#1a1a20");
    expect_arrow_in(kDarkMuted);

    QWidget window;
    window.show();
    theme::apply_titlebar(&window);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_FALSE(recorder.calls[0].dark);
}

// A switch has to write the arrow before it stores the new mode and palette. Were the mode stored
// first, the retry below would count as a repeat of the same mode and return without drawing
// anything.
TEST(Theme, FailedSwitchKeepsPaletteAndModeSoItCanBeRetried) {
    // A file where the data folder belongs: the folder cannot be made.
    QDir(app_dir()).removeRecursively();
    // The parent folder must exist, or the blocking file itself could not be created.
    QDir().mkpath(QFileInfo(app_dir()).path());
    {
        // The inner scope closes the file before the test goes on, because Windows refuses to
        // remove a file that is still open.
        QFile blocker(app_dir());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString sheet = theme::STYLESHEET();
    EXPECT_THROW(theme::set_mode(QStringLiteral("light")), sorvane::Error);
    EXPECT_EQ(theme::detail::mode(), "dark");
    EXPECT_EQ(theme::BG(), "#1a1a20");
    EXPECT_EQ(theme::STYLESHEET(), sheet);

    ASSERT_TRUE(QFile::remove(app_dir()));
    theme::set_mode(QStringLiteral("light"));
    EXPECT_EQ(theme::detail::mode(), "light");
    EXPECT_EQ(theme::BG(), "#f4f4f7");
    expect_arrow_in(QStringLiteral("#6b6b76"));
}

// Compares whole rules as text, so spacing and the order of declarations count too. Both sheets
// are taken as copies, the dark one before the switch. A new rule in the sheet means updating the
// count, and also position 45 if it goes in before the generic controls.
TEST(Theme, StyleSheetHoldsEveryRuleWithTheModesColours) {
    const QString dark = theme::STYLESHEET();
    theme::set_mode(QStringLiteral("light"));
    const QString light = theme::STYLESHEET();

    for (const QString* sheet : {&dark, &light}) {
        const QStringList sel = selectors(*sheet);
        // Stops the test on a mismatch, because sel.at(45) must not be reached with a shorter
        // list.
        ASSERT_EQ(sel.size(), 109);
        EXPECT_EQ(sel.first(), "*");
        EXPECT_EQ(sel.at(45), "QPushButton");  // generic controls after the named widgets
        EXPECT_EQ(sel.last(), "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal");
        // A backslash is an escape character in style sheets, so the path to the arrow has to be
        // written with forward slashes.
        EXPECT_FALSE(sheet->contains(QLatin1Char('\\')));
        EXPECT_EQ(rule(*sheet, QStringLiteral("QSlider::handle:horizontal:hover")), "    background: #e6e8fd;\n");
        EXPECT_EQ(rule(*sheet, QStringLiteral("QComboBox::down-arrow")),
                  QStringLiteral("    image: url(\"%1\");\n    width: 12px;\n    height: 12px;\n")
                      .arg(theme::detail::combo_arrow_url()));
    }
    // The overlay's tool buttons are dark in both modes.
    const QString tool = rule(dark, QStringLiteral("QPushButton#OverlayToolButton"));
    // Only the opening declarations are spelled out here; the comparison with the light sheet
    // below covers the rest of the rule.
    EXPECT_TRUE(tool.startsWith(QStringLiteral("    background-color: rgba(36, 36, 48, 0.92);\n"
                                               "    border: 1px solid #33333d;\n"
                                               "    border-radius: 8px;\n"
                                               "    color: #e7e7ea;\n")))
        << tool.toStdString();
    EXPECT_EQ(rule(light, QStringLiteral("QPushButton#OverlayToolButton")), tool);
    const QString tool_hover = rule(dark, QStringLiteral("QPushButton#OverlayToolButton:hover:enabled"));
    // The fill is the dark hover colour #2d2d35 written as 45, 45, 53, with 0.92 opacity; the
    // light sheet must repeat it unchanged.
    EXPECT_EQ(tool_hover, "    border-color: #5865f2;\n    background-color: rgba(45, 45, 53, 0.92);\n");
    EXPECT_EQ(rule(light, QStringLiteral("QPushButton#OverlayToolButton:hover:enabled")), tool_hover);

    // The hover fill is the border colour at 8%: c2, 5b, 5b is 194, 91, 91 in dark mode, and c9,
    // 3f, 3f is 201, 63, 63 in light mode.
    EXPECT_EQ(rule(dark, QStringLiteral("QPushButton#DangerButton:hover:enabled")),
              "    border-color: #c25b5b;\n    background-color: rgba(194, 91, 91, 0.08);\n");
    EXPECT_EQ(rule(light, QStringLiteral("QPushButton#DangerButton:hover:enabled")),
              "    border-color: #c93f3f;\n    background-color: rgba(201, 63, 63, 0.08);\n");
    EXPECT_EQ(rule(light, QStringLiteral("QLabel#Pill")),
              "    background-color: rgba(88, 101, 242, 0.16);\n    color: #4651c2;\n    border-radius: 5px;\n"
              "    padding: 1px 7px;\n    font-size: 10px;\n    font-weight: 600;\n");
    EXPECT_EQ(rule(dark, QStringLiteral("QWidget#SorvaneWindow, QWidget#SorvaneDialog")),
              "    background-color: #1a1a20;\n    color: #e7e7ea;\n    font-size: 12.5px;\n");
    EXPECT_EQ(rule(light, QStringLiteral("QWidget#SorvaneWindow, QWidget#SorvaneDialog")),
              "    background-color: #f4f4f7;\n    color: #1a1a20;\n    font-size: 12.5px;\n");
}

// Holds text to a contrast of 4.5:1, the WCAG AA minimum for normal text. Opaque colours are
// checked by formula; the pill has a see-through fill, so its real background depends on the card
// and has to be read from the screen.
TEST(Theme, EveryTextReadsOnItsSurfacesInBothModes) {
    using sorvane::testing::drawn_contrast;
    for (const char* mode : {"dark", "light", "dark"}) {  // back again: a switch leaves nothing behind
        SCOPED_TRACE(mode);
        theme::set_mode(QString::fromLatin1(mode));
        const QColor white(QStringLiteral("#ffffff"));
        for (const QString& surface : {theme::BG(), theme::BG_RAISED(), theme::BG_INPUT()}) {
            SCOPED_TRACE(surface.toStdString());
            for (const QString& text : {theme::TEXT(), theme::TEXT_MUTED(), theme::ACCENT_TEXT(), theme::RED_TEXT(),
                                        theme::WARN_TEXT()})
                EXPECT_GE(theme::detail::contrast(QColor(text), QColor(surface)), 4.5) << text.toStdString();
        }
        // These fills carry white text, so here the text colour is fixed and the background
        // varies.
        for (const QString& fill : {theme::ACCENT(), theme::ACCENT_HOVER(), theme::ACCENT_PRESSED()})
            EXPECT_GE(theme::detail::contrast(white, QColor(fill)), 4.5) << fill.toStdString();

        // Measured from the pixels: a pill on a card, and its text.
        qApp->setStyleSheet(theme::STYLESHEET());
        QWidget card;
        card.setObjectName(QStringLiteral("SorvaneWindow"));
        // The application sheet paints this object name with BG; the widget's own sheet overrides
        // that with the raised colour a pill sits on. In light mode the 16% accent over white
        // comes to about 228, 230, 253.
        card.setStyleSheet(QStringLiteral("QWidget#SorvaneWindow { background-color: %1; }").arg(theme::BG_RAISED()));
        QLabel pill(QStringLiteral("Seen 12×  noun"), &card);
        pill.setObjectName(QStringLiteral("Pill"));
        pill.adjustSize();
        pill.move(4, 4);
        card.resize(pill.width() + 8, pill.height() + 8);
        // The background 2 px into the pill's padding, left of its text.
        EXPECT_GE(drawn_contrast(card, QPoint(6, 4 + pill.height() / 2), pill.geometry()), 4.5);
        // Cleared on each pass, so that later widgets are not drawn with this mode's sheet.
        qApp->setStyleSheet({});
    }
}

// Every text a shown dialog draws, measured against the fill behind it: its
// labels and buttons, and the first row of each list in it.
void expect_dialog_readable(QWidget& dialog) {
    // Showing the dialog and running the event loop lets layouts settle; positions read earlier
    // would not match the picture taken next.
    dialog.show();
    QApplication::processEvents();
    const QImage shot = dialog.grab().toImage();
    int measured = 0;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        // Hidden children still have text and a position, but the picture shows something else
        // there.
        if (!child->isVisibleTo(&dialog)) continue;
        QString text;
        QRect area;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
            // Areas are moved into the dialog's coordinates, which are those of the picture.
            area = QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size());
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
            area = QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(child); view && view->model()) {
            // Row 0 is looked up below the view's root index: a file list shows one folder of a
            // larger tree, and the model's own first row would be a different item.
            const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
            if (!first.isValid()) continue;
            text = first.data().toString();
            // visualRect() answers in viewport coordinates, so the viewport and not the view is
            // the start of the mapping.
            area = view->visualRect(first).translated(view->viewport()->mapTo(&dialog, QPoint(0, 0)));
        }
        // Drops icon-only buttons, blank labels and widgets that matched none of the branches,
        // whose text and area are still empty.
        if (text.trimmed().isEmpty() || area.isEmpty()) continue;
        SCOPED_TRACE(text.toStdString());
        ++measured;
        EXPECT_GE(sorvane::testing::drawn_text(shot, area).contrast, 4.5) << child->metaObject()->className();
    }
    // Guards against a pass with next to nothing measured, for instance if the children were not
    // found or not visible.
    EXPECT_GT(measured, 2);
    dialog.hide();
}

// The three dialogs get no object name, so rules for SorvaneWindow and SorvaneDialog do not reach
// them; they have to be readable through the generic rules and the application palette. Dark comes
// round twice to catch leftovers of the light mode.
TEST(Theme, QtsOwnDialogsReadInBothModes) {
    QTemporaryDir folder;
    // An empty file that passes the *.json filter, so the file list has a first row to measure.
    QFile file(folder.filePath(QStringLiteral("settings.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const char* mode : {"dark", "light", "dark"}) {
        SCOPED_TRACE(mode);
        theme::set_mode(QString::fromLatin1(mode));
        theme::apply_to_application(qApp);
        {
            SCOPED_TRACE("file dialog");
            QFileDialog files(nullptr, QStringLiteral("Export"), folder.path(), QStringLiteral("JSON (*.json)"));
            // A native dialog is drawn by the system and has no Qt child widgets to find or grab.
            files.setOption(QFileDialog::DontUseNativeDialog);
            files.resize(700, 450);
            // The file model reads the folder in the background, so the row turns up some time
            // after the dialog is built. The isEmpty() test comes first because the list view is
            // dereferenced right after it.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QApplication::processEvents();
                return !files.findChildren<QAbstractItemView*>().isEmpty() &&
                       files.findChild<QAbstractItemView*>(QStringLiteral("listView"))->model()->rowCount(
                           files.findChild<QAbstractItemView*>(QStringLiteral("listView"))->rootIndex()) > 0;
            }));
            expect_dialog_readable(files);
        }
        {
            SCOPED_TRACE("colour dialog");
            QColorDialog colours;
            colours.setOption(QColorDialog::DontUseNativeDialog);
            expect_dialog_readable(colours);
        }
        {
            SCOPED_TRACE("message box without the program's name");
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Title"), QStringLiteral("Something to read."),
                            QMessageBox::Ok | QMessageBox::Cancel);
            expect_dialog_readable(box);
        }
    }
    // Both the palette and the sheet are put back, as either would change how later tests draw.
    QApplication::setPalette(QApplication::style()->standardPalette());
    qApp->setStyleSheet({});
}

// Small letters have thin, smoothed strokes that can look paler than the colour they were given,
// so a check of palette values alone would say too little. Each case pairs a surface's object name
// with a label's, because the sheet finds its rules by those names.
TEST(Theme, SmallTextReadsFromItsGlyphsInBothModes) {
    using sorvane::testing::drawn_glyph_contrast;
    // Text of 10 px on the surface it sits on in the windows.
    const struct {
        const char* surface;
        const char* label;
        const char* text;
    } cases[] = {
        {"KanjiChip", "KanjiChipMeaning", "water, river, stream"},
        {"KanjiChip", "KanjiChipReading", "mizu, sui, kawa"},
        {"Card", "ReadingAssistRomaji", "kamera wo ta be ta"},
        {"SorvaneWindow", "SectionHeader", "FOUND IN"},
    };
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        theme::set_mode(QString::fromLatin1(mode));
        theme::apply_to_application(qApp);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            QFrame surface;
            surface.setObjectName(QString::fromLatin1(c.surface));
            QLabel label(QString::fromLatin1(c.text), &surface);
            label.setObjectName(QString::fromLatin1(c.label));
            label.adjustSize();
            label.move(6, 6);
            surface.resize(label.width() + 12, label.height() + 12);
            // The background is sampled 2 px from the top edge, halfway along: above the label,
            // which starts at y 6, and away from the corners.
            EXPECT_GE(drawn_glyph_contrast(surface, QPoint(surface.width() / 2, 2), label.geometry()), 4.5);
        }
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
    qApp->setStyleSheet({});
}

// A check box in one state, as the sheet draws it.
QImage check_box(bool checked, bool enabled) {
    // The holder takes the window's object name so that the box lies on the real window
    // background. It is grabbed without being shown.
    QWidget holder;
    holder.setObjectName(QStringLiteral("SorvaneWindow"));
    QCheckBox box(QStringLiteral("Option"), &holder);
    box.setChecked(checked);
    box.setEnabled(enabled);
    box.adjustSize();
    // The test below counts on this 4 px margin to find the indicator.
    box.move(4, 4);
    holder.resize(box.width() + 8, box.height() + 8);
    return holder.grab().toImage();
}

// Draws the four combinations of checked and enabled, then compares pixels inside the indicator
// square. Exact colour matches are enough for flat areas; the outline is judged by its best
// contrast instead, since its colour is not fixed here.
TEST(Theme, CheckBoxStatesAreToldApartInBothModes) {
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        theme::set_mode(QString::fromLatin1(mode));
        theme::ensure_combo_arrow_icon();  // also writes the tick
        qApp->setStyleSheet(theme::STYLESHEET());
        const QImage on = check_box(true, true), off = check_box(false, true);
        const QImage on_disabled = check_box(true, false), off_disabled = check_box(false, false);
        // The four pictures are already taken, so the sheet can go before the checks.
        qApp->setStyleSheet({});
        // The indicator: 15 px square after the 4 px margin.
        const QRect box(4, on.height() / 2 - 7, 15, 15);
        // This pixel lies in the 4 px margin, so it is the bare window background.
        const QColor window = off.pixelColor(1, 1);
        // QRect::right() and bottom() name the last pixel inside, hence <=. A 15 px square
        // starting at x 4 covers x 4 to 18.
        auto count = [&box](const QImage& image, const QColor& colour) {
            int n = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) n += image.pixelColor(x, y) == colour;
            return n;
        };
        // Starts from 1.0, the ratio of two equal colours and the lowest there is, so a square
        // with no outline scores 1 and fails the 3:1 check.
        auto strongest = [&box](const QImage& image, const QColor& against) {
            double best = 1.0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    best = std::max(best, theme::detail::contrast(image.pixelColor(x, y), against));
            return best;
        };
        // Checked: a white tick on the accent.
        EXPECT_GT(count(on, QColor(theme::ACCENT())), 20);
        // Smoothed edge pixels of the tick are blends and not pure white, which is why the bar is
        // as low as 5.
        EXPECT_GT(count(on, QColor(Qt::white)), 5);
        // Unchecked: an edge that stands out from the window (3:1 for a
        // control's boundary) and no tick.
        EXPECT_GE(strongest(off, window), 3.0);
        // This also rules out a pure white fill for the empty box, in light mode as well.
        EXPECT_EQ(count(off, QColor(Qt::white)), 0);
        // Disabled: neither looks like its enabled self.
        EXPECT_NE(on_disabled.copy(box), on.copy(box));
        EXPECT_NE(off_disabled.copy(box), off.copy(box));
        // A disabled box that is checked must lose the accent fill entirely, not just differ
        // somewhere.
        EXPECT_EQ(count(on_disabled, QColor(theme::ACCENT())), 0);
    }
}

// Samples halfway along but near the top: x 60, y 3 in a 120 by 40 widget, where a fill shows and
// centred text would not. Polishing first makes sure the sheet has been applied.
QColor centre_of(QWidget& widget) {
    widget.ensurePolished();
    widget.resize(120, 40);
    const QImage shot = widget.grab().toImage();
    return shot.pixelColor(shot.width() / 2, 3);
}

TEST(Theme, ObjectNamesStyleOnlyTheClassTheirRuleNames) {
    qApp->setStyleSheet(theme::STYLESHEET());
    QPushButton primary;
    primary.setObjectName(QStringLiteral("PrimaryButton"));
    QLabel not_a_button;
    not_a_button.setObjectName(QStringLiteral("PrimaryButton"));
    // Gives the label a painted background, so the comparison below looks at a real fill and not
    // at an unpainted pixel.
    not_a_button.setAutoFillBackground(true);
    EXPECT_EQ(centre_of(primary), QColor(theme::ACCENT()));
    EXPECT_NE(centre_of(not_a_button), QColor(theme::ACCENT()));
    qApp->setStyleSheet({});
}

// Where the drop-down arrow is drawn: opaque pixels in the arrow's colour.
int arrow_pixels(const QString& sheet, const QString& colour) {
    qApp->setStyleSheet(sheet);
    QComboBox combo;
    combo.addItem(QStringLiteral("dark"));
    combo.resize(160, 34);
    const QImage shot = combo.grab().toImage();
    // The picture is complete, so the sheet is removed before counting.
    qApp->setStyleSheet({});
    int found = 0;
    // Searches the last 30 columns only, x 130 to 159 here, so that the item's text on the left
    // cannot be counted as arrow.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = shot.width() - 30; x < shot.width(); ++x)
            found += (shot.pixel(x, y) & 0xffffff) == (QColor(colour).rgb() & 0xffffff);
    return found;
}

TEST(Theme, ArrowIsShownFromAFolderWithBlanksAndParentheses) {
    theme::set_mode(QStringLiteral("light"));
    EXPECT_GT(arrow_pixels(theme::STYLESHEET(), QStringLiteral("#6b6b76")), 0);

    // An unmatched parenthesis ends an unquoted url( ) early.
    QTemporaryDir tmp;
    // One folder closes a parenthesis it never opened, one opens without closing, and one holds
    // both kinds of quote, so simply wrapping the path in quotes is not enough.
    for (const QString& folder : {QStringLiteral("My Data :)"), QStringLiteral("old (copy"), QStringLiteral("it's \"x\"")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(tmp.filePath(folder)));
        const QString arrow = tmp.filePath(folder + QStringLiteral("/combo_arrow.png"));
        QImage solid(12, 12, QImage::Format_ARGB32);
        solid.fill(QColor(QStringLiteral("#ff0000")));
        ASSERT_TRUE(solid.save(arrow));
        // The placeholder takes the complete value of css_url(), including url( ) itself, unlike
        // combo_arrow_url(), whose text goes between quotes already in the sheet.
        const QString sheet = QStringLiteral("QComboBox { background-color: #ffffff; border: none; }\n"
                                             "QComboBox::drop-down { border: none; width: 26px; }\n"
                                             "QComboBox::down-arrow { image: %1; width: 12px; height: 12px; }\n");
        // 12 * 12 = 144: the solid red image must appear whole and unscaled.
        EXPECT_EQ(arrow_pixels(sheet.arg(theme::detail::css_url(arrow)), QStringLiteral("#ff0000")), 144);
    }
}

// Expects exactly two calls, one for each apply_titlebar(). Switching the mode does not recolour
// an open window by itself; the caller has to apply the title bar again.
TEST(Theme, TitleBarTakesTheBackgroundAndTheDarkFlagOfTheMode) {
    TitlebarCalls recorder;
    QWidget window;
    window.show();
    theme::apply_titlebar(&window);
    theme::set_mode(QStringLiteral("light"));
    theme::apply_titlebar(&window);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].hwnd, static_cast<quintptr>(window.winId()));
    EXPECT_EQ(recorder.calls[0].caption, "#1a1a20");
    EXPECT_TRUE(recorder.calls[0].dark);
    EXPECT_FALSE(recorder.calls[0].border.has_value());
    EXPECT_EQ(recorder.calls[1].caption, "#f4f4f7");
    EXPECT_FALSE(recorder.calls[1].dark);
}

// Records the window attributes the title-bar call writes.
class AttributeRecorder : public sorvane::platform::Backend {
public:
    struct Write {
        quintptr hwnd;
        int attribute;
        qint32 value;
        // Lets the tests compare a whole list of writes at once, which checks their order and
        // number too.
        bool operator==(const Write&) const = default;
    };
    // The backend is handed over for good, so the list stays with the test, which can then still
    // read it. The list must outlive the backend.
    explicit AttributeRecorder(std::vector<Write>* writes) : writes_(writes) {}
    void set_window_attribute(sorvane::platform::WindowHandle hwnd, int attribute, qint32 value) override {
        writes_->push_back({hwnd, attribute, value});
    }

private:
    std::vector<Write>* writes_;
};

// Leaves the title-bar call at its default and replaces the layer below it, so the conversion to
// window attributes is covered as well. Colours arrive with red and blue swapped: #1a1a20 becomes
// 0x00201a1a, and the popup's border #33333d becomes 0x003d3333.
TEST(Theme, TitleBarAndPopupColoursReachTheWindowLayer) {
    std::vector<AttributeRecorder::Write> writes;
    sorvane::platform::set_backend(std::make_unique<AttributeRecorder>(&writes));
    theme::install_popup_dark_mode_filter(qApp);
    QWidget window;
    window.show();
    // Drops whatever showing the window may have written, so that just the explicit call is
    // compared.
    writes.clear();
    theme::apply_titlebar(&window);
    const quintptr hwnd = window.winId();
    using W = AttributeRecorder::Write;
    EXPECT_EQ(writes, (std::vector<W>{{hwnd, 20, 1}, {hwnd, 35, 0x00201a1a}}));

    writes.clear();
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.popup(QPoint(10, 10));
    const quintptr popup = menu.winId();
    EXPECT_EQ(writes, (std::vector<W>{{popup, 20, 1}, {popup, 35, 0x00201a1a}, {popup, 34, 0x003d3333}}));
    // Lets go of the recorder while the list it points to still exists.
    sorvane::platform::set_backend(nullptr);
}

// Follows the recorded calls through a run of shows. The filter is installed twice on purpose: one
// call for the first popup proves that the second installation does not double the work.
TEST(Theme, PopupFilterRecoloursEachPopupOncePerShowAndNothingElse) {
    TitlebarCalls recorder;
    theme::install_popup_dark_mode_filter(qApp);
    theme::install_popup_dark_mode_filter(qApp);

    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.popup(QPoint(10, 10));
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(menu.isVisible());  // the event still reached the menu
    EXPECT_EQ(recorder.calls[0].hwnd, static_cast<quintptr>(menu.winId()));
    EXPECT_EQ(recorder.calls[0].caption, "#1a1a20");
    EXPECT_TRUE(recorder.calls[0].dark);
    EXPECT_EQ(recorder.calls[0].border, QStringLiteral("#33333d"));
    // Hidden so that the later popup() is a new show and has to bring a new call.
    menu.hide();

    QWidget tip(nullptr, Qt::ToolTip);
    tip.show();
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].hwnd, static_cast<quintptr>(tip.winId()));

    // A dialog, a tool window and a child widget are shown in turn, and the count has to stay at
    // 2.
    QDialog dialog;
    dialog.show();
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    QLabel child(&dialog);
    child.show();
    EXPECT_EQ(recorder.calls.size(), 2u);

    // The same menu is coloured again with the colours in force at that moment, so the filter must
    // neither remember widgets it has seen nor hold on to old colours.
    theme::set_mode(QStringLiteral("light"));
    menu.popup(QPoint(10, 10));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_FALSE(recorder.calls[2].dark);
    EXPECT_EQ(recorder.calls[2].border, QStringLiteral("#d8d8de"));
}

// The filter runs inside Qt's event delivery, which exceptions must not pass through. A title bar
// that cannot be coloured therefore costs the colour but not the menu.
TEST(Theme, PopupFilterSwallowsAFailingTitleBarCall) {
    theme::install_popup_dark_mode_filter(qApp);
    theme::detail::set_titlebar_call([](quintptr, const QString&, bool, const std::optional<QString>&) {
        throw std::runtime_error("refused");
    });
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.popup(QPoint(10, 10));
    EXPECT_TRUE(menu.isVisible());
    theme::detail::set_titlebar_call({});
}

// Transparent corners together with painted edge middles describe a circle as wide as the image.
// The size is 8 px unless one is given.
TEST(Theme, StatusDotFillsItsSquareEdgeToEdge) {
    const QImage dot = theme::status_dot(QStringLiteral("#3ba55d")).toImage();
    ASSERT_EQ(dot.size(), QSize(8, 8));
    EXPECT_EQ(dot.pixelColor(4, 4), QColor(QStringLiteral("#3ba55d")));
    EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(dot.pixelColor(7, 7).alpha(), 0);
    EXPECT_GT(dot.pixelColor(0, 4).alpha(), 0);  // reaches the left edge
    EXPECT_GT(dot.pixelColor(7, 4).alpha(), 0);  // and the right one
    EXPECT_EQ(theme::status_dot(QStringLiteral("#c25b5b"), 14).size(), QSize(14, 14));
}

TEST(Theme, AppIconComesFromTheInstallationFolderOnce) {
    EXPECT_EQ(theme::detail::icon_path(), QDir(sorvane::core::app_root()).filePath(QStringLiteral("assets/icon.ico")));
    const QIcon first = theme::app_icon();
    // Equal cache keys mean that both calls return the same icon data, so the file is not loaded
    // again.
    EXPECT_EQ(first.cacheKey(), theme::app_icon().cacheKey());
    EXPECT_FALSE(first.isNull());
    // An icon made from a missing file can still be non-null; having sizes shows that the file was
    // really read.
    EXPECT_FALSE(first.availableSizes().isEmpty());
}

}  // namespace
