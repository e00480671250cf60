/*
 * Builds where a capture is stored and how it is addressed: the object path from user id, uuid and
 * extension, and the backend's upload, public, insert and listing addresses. One percent_encode
 * loop serves both escaping rules through a predicate, and path escaping lets '/' through so the
 * segments stay apart.
 */
#include "app/library_paths.h"

namespace brivel::app {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// High nibble first, in upper case: a space, 0x20, becomes "%20".
void append_escaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The URL standard's path-segment set, with "\" as for special schemes like https.
bool keep_in_path_segment(unsigned char c) {
    // Control bytes, space, DEL and every byte from 0x80 up are escaped, so a UTF-8 character
    // becomes one %XX per byte.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
        case '"':
        case '#':
        case '<':
        case '>':
        case '?':
        case '`':
        case '{':
        case '}':
        case '/':
        // '%' itself is escaped, so text that already looks like an escape stays literal: "%41"
        // becomes "%2541".
        case '%':
        case '\\':
            return false;
        default:
            return true;
    }
}

bool keep_in_query_component(unsigned char c) {
    // Anything outside this set is escaped, so '&', '=' or '+' in a user id cannot start another
    // query parameter.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '_':
        case '.':
        case '!':
        case '~':
        case '*':
        case '\'':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

// `text` with every byte that `keep` refuses written as %XX.
template <class Keep>
std::string percent_encode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keep(c))
            out += static_cast<char>(c);
        else
            append_escaped(out, c);
    }
    return out;
}

}  // namespace

std::string_view capture_extension(std::string_view filename) {
    return filename.ends_with(".png") ? "png" : "jpg";
}

std::string_view capture_content_type(std::string_view extension) {
    return extension == "png" ? "image/png" : "image/jpeg";
}

std::string object_path(std::string_view user_id, std::string_view uuid_text, std::string_view extension) {
    std::string path;
    path.reserve(user_id.size() + uuid_text.size() + extension.size() + 2);
    path.append(user_id).append("/").append(uuid_text).append(".").append(extension);
    return path;
}

// Example: "u1/abc.png" passes, while "/abc.png" (an empty user id) and "u1/../x" fail. An empty
// path also fails, since it is one empty segment.
bool plain_object_path(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // When end is npos, substr gets npos as its length and takes the rest of the path, which
        // is the last segment.
        const std::string_view segment =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::string encode_path_segments(std::string_view path) {
    return percent_encode(path, [](unsigned char c) { return c == '/' || keep_in_path_segment(c); });
}

std::string encode_query_component(std::string_view text) {
    return percent_encode(text, keep_in_query_component);
}

std::string upload_address(std::string_view base_url, std::string_view object_path) {
    return std::string(base_url) + "/storage/v1/object/screenshots/" + encode_path_segments(object_path);
}

std::string public_image_address(std::string_view base_url, std::string_view object_path) {
    return std::string(base_url) + "/storage/v1/object/public/screenshots/" +
           encode_path_segments(object_path);
}

std::string row_insert_address(std::string_view base_url) {
    return std::string(base_url) + "/rest/v1/screenshots";
}

std::string recent_captures_address(std::string_view base_url, std::string_view user_id,
                                    std::uint32_t limit) {
    // Filters on user_id equal to the escaped id, puts the newest created_at first and returns at
    // most limit rows; limit is written in decimal.
    return std::string(base_url) + "/rest/v1/screenshots?user_id=eq." + encode_query_component(user_id) +
           "&order=created_at.desc&limit=" + std::to_string(limit);
}

}  // namespace brivel::app
