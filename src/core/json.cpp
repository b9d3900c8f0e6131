#include "core/json.h"

#include "core/error.h"

namespace sorvane::core {

QByteArray write_json_indented(const Json& value, int indent, const char* eol) {
    // Strings never hold a raw line feed (it is escaped), so every '\n' in
    // the dump is a line break of the layout.
    const std::string dumped = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    const std::string_view line_end(eol);
    if (line_end == "\n") return QByteArray::fromStdString(dumped);
    QByteArray out;
    out.reserve(int(dumped.size() + dumped.size() / 16));
    for (char c : dumped) {
        if (c == '\n')
            out.append(line_end.data(), int(line_end.size()));
        else
            out.append(c);
    }
    return out;
}

Json parse_json(const QByteArray& text) {
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const Json::exception& e) {
        throw Error(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace sorvane::core
