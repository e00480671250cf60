// Screen pixel layouts to packed RGBA. Kept free of X headers so it can be tested on its own.
#include <bit>
#include <cstring>

#include "platform/screen.h"

namespace brivel::platform {
namespace {

// Swaps the low and third bytes of the word and keeps the second, so B,G,R become R,G,B in memory;
// the fourth byte is kept by keep_mask or overwritten by force_bits. Example: 0x11223344 with
// force 0xFF000000 gives 0xFF443322, stored as bytes 22 33 44 FF.
std::uint32_t bgrx_to_rgba(std::uint32_t v, std::uint32_t keep_mask, std::uint32_t force_bits) {
    return ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | (v & keep_mask) | force_bits;
}

// The common case (little-endian 8-bit BGRX/BGRA words on a little-endian host): shifts and masks
// over 32-bit words in fixed-count blocks, which -O2's cheap vectoriser turns into vector code.
void bgrx_words_to_rgba(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t count,
                        std::uint32_t keep_mask, std::uint32_t force_bits) {
    // Eight words per block, copied with memcpy so neither buffer needs 4-byte alignment.
    constexpr std::size_t lanes = 8;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        std::uint32_t block[lanes];
        std::memcpy(block, src + i * 4, sizeof block);
        for (std::size_t k = 0; k < lanes; ++k) block[k] = bgrx_to_rgba(block[k], keep_mask, force_bits);
        std::memcpy(dst + i * 4, block, sizeof block);
    }
    // The last count % 8 pixels, one word at a time.
    for (; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, src + i * 4, 4);
        v = bgrx_to_rgba(v, keep_mask, force_bits);
        std::memcpy(dst + i * 4, &v, 4);
    }
}

// A channel mask split into its lowest set bit and its width. Example: 0xF800 gives shift 11, max
// 31.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t extract(std::uint32_t v, std::uint8_t absent) const {
        // An empty mask yields the given default: 0 for colour, 255 for alpha.
        if (max == 0) return absent;
        std::uint32_t c = (v & mask) >> shift;
        if (max == 255) return static_cast<std::uint8_t>(c);
        // Rounds to the nearest 8-bit value: with max 31, c 16 gives (4080 + 15) / 31 = 132, and c
        // 31 gives 255.
        return static_cast<std::uint8_t>((c * 255u + max / 2) / max);
    }
};

}  // namespace

void screen_pixels_to_rgba(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width,
                           std::uint32_t height, const PixelLayout& layout, std::uint8_t* dst) {
    const std::size_t dst_stride = std::size_t{width} * 4;
    // The word copy reads pixels in host order, so the fast path needs both the server's layout
    // and the host to be little-endian.
    const bool usual = layout.red_mask == 0x00FF0000u && layout.green_mask == 0x0000FF00u &&
                       layout.blue_mask == 0x000000FFu && !layout.big_endian &&
                       std::endian::native == std::endian::little;
    if (usual) {
        const std::uint32_t keep = layout.has_alpha ? 0xFF000000u : 0u;
        const std::uint32_t force = layout.has_alpha ? 0u : 0xFF000000u;
        // With no row padding, the rows form one run of width × height words.
        if (src_stride == dst_stride) {
            bgrx_words_to_rgba(src, dst, std::size_t{width} * height, keep, force);
        } else {
            for (std::uint32_t y = 0; y < height; ++y)
                bgrx_words_to_rgba(src + y * src_stride, dst + y * dst_stride, width, keep, force);
        }
        return;
    }

    const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
    // Alpha is whatever bits the colour masks leave free; without alpha, an empty mask makes every
    // pixel 255.
    const Channel alpha(layout.has_alpha ? ~(layout.red_mask | layout.green_mask | layout.blue_mask) : 0u);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = src + y * src_stride;
        std::uint8_t* d = dst + y * dst_stride;
        for (std::uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
            // Builds the value in the server's byte order, whatever the host's.
            std::uint32_t v = layout.big_endian ? (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) |
                                                      (std::uint32_t{s[2]} << 8) | s[3]
                                                : (std::uint32_t{s[3]} << 24) | (std::uint32_t{s[2]} << 16) |
                                                      (std::uint32_t{s[1]} << 8) | s[0];
            d[0] = red.extract(v, 0);
            d[1] = green.extract(v, 0);
            d[2] = blue.extract(v, 0);
            d[3] = alpha.extract(v, 255);
        }
    }
}

}  // namespace brivel::platform
