#pragma once
#include <cstdint>
#include <span>

namespace shell {

// Raw pixels: 8 bits each of red, green, blue and alpha, rows from the top.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

}  // namespace shell
