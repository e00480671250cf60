// In-memory PNG writer for RGBA screen copies, tuned for time and size on screen content.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base_names.h"

namespace brivel::platform {

struct PngOptions {
    // libdeflate's level for the strips, 0 (stored) to 12; a strip of busy content (photographs)
    // takes the level below. 7 is the last level before the search gets twice as slow; on screen
    // content it writes smaller files than zlib's level 9 in a seventh of the time.
    int level = 7;
    // Worker threads for the strips; 0 = one per logical processor.
    unsigned threads = 0;
};

// 8-bit RGBA, non-interlaced, each row with the filter (None, Sub, Up, Average or Paeth) whose residuals
// deflate should code in the fewest bits, by an estimate of literals and matches. The rows are cut into
// strips that are filtered and deflated on several threads; each strip's final block is reopened and the next
// strip's blocks follow it from the very next bit, so the strips join into one zlib stream (Adler-32
// combined) in one IDAT chunk. `rgba` holds at least width x height x 4 bytes, rows top to bottom without
// padding.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PngOptions& options = {});

}  // namespace brivel::platform
