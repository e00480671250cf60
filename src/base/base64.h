// Standard-alphabet base64 with "=" padding (RFC 4648 section 4).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// Padded, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: canonical padding, zero trailing bits, nothing outside the alphabet (no white space, no
// "data:" prefix). The empty text gives no bytes. The error text names the first fault from the
// start, except that a stray last character after a whole number of groups plus one is named first:
//   "Invalid symbol <byte>, offset <off>."   "Invalid input length: <n>"
//   "Invalid last symbol <byte>, offset <off>."   "Invalid padding"
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace base
