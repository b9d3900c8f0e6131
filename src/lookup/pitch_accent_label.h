#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPainter;

namespace sorvane::lookup {

// A kana reading drawn with its pitch accent: a dot per mora, high or low in
// a band above the text, joined by straight segments, with a short downward
// tick after an odaka word. The dots are placed from the same per-mora glyph
// advances that place the text, so line and kana line up exactly. Right-click
// offers "Copy", which copies the reading. Make a new one to show another
// word; only the colours change in place (on a theme switch).
class PitchAccentLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int LINE_AREA = 7;        // band above the text for the line
    static constexpr double DOT_RADIUS = 2.0;  // radius of each mora dot

    PitchAccentLabel(const QString& reading, std::optional<int> pattern, const QString& color,
                     const QString& line_color, QWidget* parent = nullptr);

    // The font the kana are drawn in: a Japanese sans face at 12 pixels.
    static QFont drawing_font();

    void set_colors(const QString& color, const QString& line_color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void paint_pitch_line(QPainter& painter) const;

    QString reading_;
    std::optional<int> pattern_;
    QStringList mora_;
    QColor color_;
    QColor line_color_;
    QFont font_;
    QList<int> mora_widths_;
    int text_baseline_ = 0;
};

}  // namespace sorvane::lookup
