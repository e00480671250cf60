// In-memory PNG writer for RGBA screen copies, tuned for time and size on screen content.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "shell/result.h"

namespace brivel::platform {

struct PngOptions {
    // zlib level for every strip. 4 is the first lazy-matching level: close to level 6's size on
    // screen content at about a third of its time.
    int level = 4;
    // Worker threads for the strips; 0 = one per logical processor.
    unsigned threads = 0;
};

// 8-bit RGBA, non-interlaced, every row Paeth-filtered. The rows are cut into strips that are
// filtered and deflated on several threads, each strip primed with the previous strip's last 32 KiB
// and ended with a sync flush, so the strips join into one zlib stream (Adler-32 combined).
// `rgba` holds at least width x height x 4 bytes, rows top to bottom without padding.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PngOptions& options = {});

}  // namespace brivel::platform
