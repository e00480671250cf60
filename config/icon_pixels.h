// The two icon pictures as raw RGBA, generated from icons/ when the program is built.
#pragma once
#include <cstdint>

namespace brivel::config {

// The .ico's 16 x 16 picture: the shell's default window icon.
extern const std::uint8_t default_window_icon_rgba[16 * 16 * 4];
// icons/32x32.png: the configured tray icon's picture.
extern const std::uint8_t tray_icon_rgba[32 * 32 * 4];

}  // namespace brivel::config
