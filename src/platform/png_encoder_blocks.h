// Where a raw deflate stream's final block starts and where the stream ends, found without
// inflating it: the PNG writer reopens each strip's stream there to join it to the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace brivel::platform {

struct DeflateEnd {
    std::size_t final_header_bit = 0;  // the final block's BFINAL bit
    std::size_t end_bit = 0;           // just past the final block
    // A stored block's bytes sit on the stream's byte boundaries: such a stream can only be moved
    // by whole bytes.
    bool stored = false;
};

// Walks the blocks of a whole raw deflate stream (bits counted from the first byte's lowest),
// decoding each code but writing none of the data. Nothing when the stream is malformed or cut
// short before its final block ends.
std::optional<DeflateEnd> find_deflate_end(std::span<const std::uint8_t> stream);

}  // namespace brivel::platform
