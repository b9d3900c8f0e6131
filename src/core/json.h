#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

// JSON whose member order matters (settings file, archive lines, upload
// bodies). QJsonDocument sorts keys, so these go through nlohmann's ordered
// form instead.
namespace sorvane::core {

using Json = nlohmann::ordered_json;

inline std::string to_std(const QString& s) { return s.toStdString(); }
inline QString to_q(const std::string& s) { return QString::fromStdString(s); }

// Pretty layout: `indent` spaces per level, one member per line, ": " and
// "," separators, non-ASCII written as itself, lines ended with `eol`, no
// line end after the last line.
QByteArray write_json_indented(const Json& value, int indent, const char* eol);

// One-line layout, ASCII only: ", " between elements and members, ": " after
// each key, members in their stored order, every character outside ASCII as
// a \uXXXX escape (above U+FFFF as a UTF-16 surrogate pair, hex in lower
// case), control characters as the standard JSON escapes. Invalid UTF-8 in a
// string becomes U+FFFD.
QByteArray write_json_ascii_line(const Json& value);

// JavaScript-like truth, the one rule for flags that come from outside:
// false, null, 0, "", [] and {} are false; every other value is true.
bool json_truth(const Json& value);

// Arrays and objects nested deeper than this are refused: every walk over a
// parsed value (copy, dump, our own readers) recurses once per level, so a
// reply nested thousands deep would otherwise end the process.
inline constexpr int kMaxJsonDepth = 100;

// A JSON text parsed; throws sorvane::Error with the parser's message. Text
// nested deeper than kMaxJsonDepth counts as not JSON.
Json parse_json(const QByteArray& text);

}  // namespace sorvane::core
