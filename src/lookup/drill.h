#pragma once

#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>

// Drill-down limits shared by the word card, its related-word chips and the
// kanji chips.
namespace sorvane::lookup::detail {

// How many texts deep a drill-down trail may go.
inline constexpr int MAX_DRILL_DEPTH = 10;

// The analyser's parts of speech that are grammar words: never looked up.
inline const QStringList& grammar_pos() {
    static const QStringList pos{QStringLiteral("助詞"), QStringLiteral("助動詞")};
    return pos;
}

// Enables or disables a drill button for `target` and sets its tooltip: the
// depth limit wins over an already visited target. `enabled_tooltip` is the
// tooltip of an enabled button (may be empty). Returns whether it is enabled.
bool apply_drill_state(QPushButton* button, const QString& target, const QSet<QString>& visited, bool depth_ok,
                       const QString& enabled_tooltip);

// A looked-up text as a button shows it: a lone "&" would otherwise mark a
// keyboard shortcut and vanish ("Q&A" showing "QA" and taking Alt+A).
QString button_text(const QString& text);

// A crumb of the drill-down trail. When the row is short of room a long
// text gives way down to its first few characters, shown cut with "…" and
// whole in its tooltip, instead of being squeezed and clipped at both
// edges; short texts keep their full width.
class TrailCrumb : public QPushButton {
public:
    TrailCrumb(const QString& text, QWidget* parent = nullptr);

    const QString& full_text() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize size_for(const QString& raw) const;
    void fit();

    QString full_;
};

}  // namespace sorvane::lookup::detail
