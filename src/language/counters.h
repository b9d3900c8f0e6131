#pragma once

#include <QString>
#include <QStringView>

// Numbers and counters as a learner says them: 2024 as にせんにじゅうよん,
// 三杯 as さんばい, 八分 as はっぷん, 十匹 as じゅっぴき, 四時 as よじ.
namespace sorvane::language::detail {

// The hiragana reading of a number written in digits (ASCII or full width,
// with "," between thousands and one "." before decimals); empty when it is
// too long to read as one number.
QString number_kana(QStringView digits);

// Whether `surface` is a counter whose sound changes after a numeral.
bool known_counter(QStringView surface);

// The readings of a numeral (its last part, in hiragana, as read alone) and
// the counter after it (its plain reading, in hiragana), changed as they are
// said together. Returns false when `counter` is not a counter known here;
// the readings are then left as they are.
bool read_with_counter(QString& numeral, QString& counter, QStringView counter_surface);

}  // namespace sorvane::language::detail
