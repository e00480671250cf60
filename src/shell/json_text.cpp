#include "shell/json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace shell {

namespace {

Json convert(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::ARRAY: {
            Json array = Json::array();
            simdjson::dom::array items = element.get_array().value_unsafe();
            for (simdjson::dom::element item : items) array.push_back(convert(item));
            return array;
        }
        case Type::OBJECT: {
            Json object = Json::object();
            simdjson::dom::object fields = element.get_object().value_unsafe();
            // A repeated key keeps its last value, as Json::parse does.
            for (simdjson::dom::key_value_pair field : fields)
                object[std::string(field.key)] = convert(field.value);
            return object;
        }
        case Type::INT64: {
            // Json::parse keeps non-negative integers unsigned.
            std::int64_t value = element.get_int64().value_unsafe();
            return value >= 0 ? Json(static_cast<std::uint64_t>(value)) : Json(value);
        }
        case Type::UINT64:
            return Json(element.get_uint64().value_unsafe());
        case Type::DOUBLE:
            return Json(element.get_double().value_unsafe());
        case Type::STRING:
            return Json(std::string(element.get_string().value_unsafe()));
        case Type::BOOL:
            return Json(element.get_bool().value_unsafe());
        case Type::NULL_VALUE:
            break;
    }
    return Json(nullptr);
}

// Text that needs no escape and is valid UTF-8 goes out as it is.
bool plain(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Eight ASCII bytes at a time while none is a control character, a quote or a backslash.
        constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
        while (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            std::uint64_t quote = v ^ (ones * '"'), slash = v ^ (ones * '\\');
            std::uint64_t special = ((v - ones * 0x20) | (quote - ones) | (slash - ones)) & ~v & highs;
            if ((v & highs) || special) break;
            p += 8;
        }
        if (p == end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++p;
            continue;
        }
        // A well-formed sequence of 2 to 4 bytes (no overlong forms, no surrogates, <= U+10FFFF).
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || static_cast<std::size_t>(end - p) < n) return false;
        unsigned char c1 = p[1];
        if ((c1 & 0xC0) != 0x80) return false;
        if (c == 0xE0 && c1 < 0xA0) return false;
        if (c == 0xED && c1 > 0x9F) return false;
        if (c == 0xF0 && c1 < 0x90) return false;
        if (c == 0xF4 && c1 > 0x8F) return false;
        for (std::size_t i = 2; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n;
    }
    return true;
}

void write_string(const std::string& text, std::string& out) {
    if (plain(text)) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    out.append(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void write(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                write_string(key, out);
                out.push_back(':');
                write(member, out);
            }
            out.push_back('}');
            return;
        }
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const Json& item : value) {
                if (!first) out.push_back(',');
                first = false;
                write(item, out);
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::string:
            write_string(value.get_ref<const std::string&>(), out);
            return;
        default:
            out.append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

}  // namespace

std::string dump_json(const Json& value) {
    std::string out;
    write(value, out);
    return out;
}

bool is_text_without_nul(std::string_view text) {
    return std::memchr(text.data(), 0, text.size()) == nullptr && simdjson::validate_utf8(text);
}

namespace {

// The deepest nesting of arrays and objects in a text, outside its strings; any text will do.
std::size_t nesting(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t readable_past_end) {
    {
        // A parser of its own per document: a kept one would keep the capacity of the largest.
        // Told the limit, simdjson takes only less deep texts (it counts the document as a level
        // and an empty innermost container as none); what it refuses is counted below.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const bool ready = parser.allocate(std::max(text.size(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY),
                                           max_json_nesting) == simdjson::SUCCESS;
        const bool parsed =
            ready && (readable_past_end >= simdjson::SIMDJSON_PADDING
                          ? parser.parse(bytes, text.size(), false).get(root) == simdjson::SUCCESS
                          : parser.parse(simdjson::padded_string(text)).get(root) == simdjson::SUCCESS);
        if (parsed) return convert(root);
    }
    // What the fast parser refuses (numbers beyond 64 bits, bad text, deep texts) gets the
    // general parser's verdict, under the bound: that parser takes any depth.
    if (nesting(text) > max_json_nesting)
        return Error{"arrays and objects nested deeper than " + std::to_string(max_json_nesting) + " levels"};
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return Error{"not JSON that the host can read"};
    return doc;
}

}  // namespace shell
