#include "core/json.h"

#include "core/error.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

// Builds the parsed value in text order. The ordered object's own insert
// scans every member for the key, which makes an object of n members cost
// n^2 / 2 comparisons: a reply with 10^5 keys took minutes. Here members go
// straight to the end of their object, and a key already there (the last
// value wins, in the first one's place, as with the library's parser) is
// found by a scan while the object is small and by a hash once it is large.
class OrderedBuilder {
public:
    explicit OrderedBuilder(Json& root) : root_(root) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)) != nullptr; }
    bool string(Json::string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        error_ = error.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Below this many members a scan is cheaper than keeping a hash.
    static constexpr std::size_t kIndexFrom = 32;

    struct Open {
        Json* value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // key to member position
    };

    bool open(Json::value_t type) {
        Json* slot = put(Json(type));
        stack_.push_back({slot, nullptr});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    // Stores `value` where the text puts it; a pointer to where it now is,
    // which stays valid while it is the innermost open container (nothing
    // is added to its parent meanwhile).
    Json* put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& elements = top.value->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        // The plain vector under the ordered map, whose own operator[] and
        // emplace look the key up.
        Json::object_t::Container& members = top.value->get_ref<Json::object_t&>();
        if (top.index) {
            const auto [at, added] = top.index->try_emplace(key_, members.size());
            if (!added) return &(members[at->second].second = std::move(value));
        } else {
            for (auto& member : members)
                if (member.first == key_) return &(member.second = std::move(value));
            if (members.size() + 1 >= kIndexFrom) {
                top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                top.index->reserve(members.size() * 2);
                for (std::size_t i = 0; i < members.size(); ++i) top.index->emplace(members[i].first, i);
                top.index->emplace(key_, members.size());
            }
        }
        members.emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    Json& root_;
    std::vector<Open> stack_;
    std::string key_;
    std::string error_;
};

}  // namespace

Json parse_json(const QByteArray& text) {
    if (!nesting_within(text, kMaxJsonDepth))
        throw Error(QStringLiteral("Invalid JSON: nested deeper than %1 levels").arg(kMaxJsonDepth));
    Json parsed;
    OrderedBuilder builder(parsed);
    if (!Json::sax_parse(text.constData(), text.constData() + text.size(), &builder))
        throw Error(QStringLiteral("Invalid JSON: %1").arg(QString::fromStdString(builder.error())));
    return parsed;
}

}  // namespace sorvane::core
