#pragma once

#include <QFrame>
#include <QSet>
#include <QString>

#include "language/dictionary.h"

// The small box a word card shows for each kanji of its word: the kanji with a
// drill button, its first readings and meanings, and all of it in the tooltip.
namespace sorvane::lookup::detail {

class KanjiChip : public QFrame {
    Q_OBJECT
public:
    explicit KanjiChip(const language::KanjiInfo& info, const QSet<QString>& visited = {}, bool depth_ok = true,
                       QWidget* parent = nullptr);

    // The chip's tooltip text for `info`: one line per field that has data.
    static QString tooltip_text(const language::KanjiInfo& info);

signals:
    // The kanji to look up on its own.
    void drill_requested(const QString& text);
};

}  // namespace sorvane::lookup::detail
