// Where a capture lives in the backend: its object path, its addresses, the listing query.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace brivel::app {

// "png" when the name's last four bytes are exactly ".png" (case matters), else "jpg".
std::string_view capture_extension(std::string_view filename);
// "image/png" for "png", "image/jpeg" otherwise.
std::string_view capture_content_type(std::string_view extension);

// user id + "/" + uuid text + "." + extension; stored plain as the row's file_url.
std::string object_path(std::string_view user_id, std::string_view uuid_text, std::string_view extension);

// False when a "/"-separated segment is empty, "." or "..": such a path would name another place
// than the user's folder once a server resolves it.
bool plain_object_path(std::string_view path);

// Each "/"-separated segment percent-encoded as a URL path segment; the slashes stay.
std::string encode_path_segments(std::string_view path);
// Percent-encoded as a query component (everything but A-Z a-z 0-9 - _ . ! ~ * ' ( )).
std::string encode_query_component(std::string_view text);

std::string upload_address(std::string_view base_url, std::string_view object_path);
std::string public_image_address(std::string_view base_url, std::string_view object_path);
std::string row_insert_address(std::string_view base_url);
std::string recent_captures_address(std::string_view base_url, std::string_view user_id, std::uint32_t limit);

}  // namespace brivel::app
