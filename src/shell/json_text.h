// JSON text to and from Json values, fast on large documents: a page's call or a host event may
// carry megabytes of base64 text, and the general parser and writer take about as long over it as
// the whole trip between page and host.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base_names.h"

namespace shell {

// How deep arrays and objects may nest in a text read here, whichever parser reads it. The
// writer, copies and comparisons of a value recurse once a level, so what a page sends must have
// a bound; this one is simdjson's own.
inline constexpr std::size_t max_json_nesting = 1024;

// The same values as Json::parse gives; an error where it would fail, or where the text nests
// deeper than max_json_nesting. `readable_past_end`: how many bytes after `text` its owner has
// allocated (their content does not matter); with enough, the text is read where it lies instead
// of copied first.
Result<Json> parse_json(std::string_view text, std::size_t readable_past_end = 0);

// The same text as value.dump(-1, ' ', false, Json::error_handler_t::replace): compact, UTF-8
// kept as it is, invalid UTF-8 replaced.
std::string dump_json(const Json& value);

// Valid UTF-8 with no NUL byte: text that C string interfaces (GLib's among them) take as it is.
bool is_text_without_nul(std::string_view text);

}  // namespace shell
