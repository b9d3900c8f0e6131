#include "core/json.h"

#include "core/error.h"

namespace sorvane::core {

bool json_truth(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        default: return !value.empty();  // arrays, objects and binary values
    }
}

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

namespace {

void append_hex4(QByteArray& out, char16_t unit) {
    static const char digits[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out.append(digits[(unit >> shift) & 0xf]);
}

void append_ascii_string(QByteArray& out, const std::string& utf8) {
    // Escaping UTF-16 units writes a character above U+FFFF as its pair.
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    out.append('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
            case u'"': out.append("\\\""); break;
            case u'\\': out.append("\\\\"); break;
            case u'\n': out.append("\\n"); break;
            case u'\r': out.append("\\r"); break;
            case u'\t': out.append("\\t"); break;
            case u'\b': out.append("\\b"); break;
            case u'\f': out.append("\\f"); break;
            default:
                if (u >= 0x20 && u < 0x7f)
                    out.append(char(u));
                else
                    append_hex4(out, u);
        }
    }
    out.append('"');
}

void append_ascii_line(QByteArray& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.append('{');
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out.append(", ");
                first = false;
                append_ascii_string(out, it.key());
                out.append(": ");
                append_ascii_line(out, it.value());
            }
            out.append('}');
            break;
        }
        case Json::value_t::array: {
            out.append('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.append(", ");
                first = false;
                append_ascii_line(out, element);
            }
            out.append(']');
            break;
        }
        case Json::value_t::string:
            append_ascii_string(out, value.get_ref<const std::string&>());
            break;
        default:
            // Numbers, booleans and null have no characters to escape.
            out.append(QByteArray::fromStdString(value.dump()));
    }
}

}  // namespace

QByteArray write_json_ascii_line(const Json& value) {
    QByteArray out;
    append_ascii_line(out, value);
    return out;
}

namespace {

// Whether arrays and objects nest at most `limit` deep, counted outside
// strings. Cheaper than a parser callback and exact for valid JSON; text
// that closes more than it opened fails in the parser at that point anyway.
bool nesting_within(const QByteArray& text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '[':
        case '{':
            if (++depth > limit) return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

}  // namespace

Json parse_json(const QByteArray& text) {
    if (!nesting_within(text, kMaxJsonDepth))
        throw Error(QStringLiteral("Invalid JSON: nested deeper than %1 levels").arg(kMaxJsonDepth));
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const Json::exception& e) {
        throw Error(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace sorvane::core
