#pragma once

#include <QString>

namespace sorvane::core {

// `text` with every unpaired UTF-16 surrogate replaced by U+FFFD. Applied
// once where text enters the program (clipboard, OCR, typed input), so
// every later step sees the same code points and cuts that join back up.
inline QString replace_lone_surrogates(QString text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            text[i] = QChar(QChar::ReplacementCharacter);  // detaches on the first one only
        }
    }
    return text;
}

}  // namespace sorvane::core
