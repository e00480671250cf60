// The displays and their pixels, behind an interface so the capture command can run on a fake.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base_names.h"

namespace brivel::platform {

struct DisplayRecord {
    std::uint32_t id = 0;  // derived from the display's name; capture_screen finds it again by it
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float rotation = 0;  // degrees: 0, 90, 180 or 270
    float scale_factor = 1;
    float frequency = 0;  // hertz, 0 when unknown
    bool primary = false;
};

// Bytes that resize() leaves as they come: a screen copy overwrites every one, and zero-filling
// a 4K screen first costs milliseconds on one thread before the copy spreads over all of them.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    explicit UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Rows top to bottom, 4 bytes a pixel (red, green, blue, fourth byte), no row padding.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelBuffer pixels;
};

class ScreenSource {
  public:
    virtual ~ScreenSource() = default;
    // In the order the system enumerates them; an error carries the system's text.
    virtual Result<std::vector<DisplayRecord>> list_screens() = 0;
    // The whole display at width and height times its scale factor, cut toward zero.
    virtual Result<CapturedImage> capture_screen(const DisplayRecord& display) = 0;
};

// The platform's own source; defined by the backend file that CMake picks (screen_x11.cpp).
// Safe to use from several threads at once.
ScreenSource& system_screen_source();

// A 32-bit screen pixel layout: where each channel sits in the pixel value read in the server's
// byte order.
struct PixelLayout {
    std::uint32_t red_mask = 0x00FF0000;
    std::uint32_t green_mask = 0x0000FF00;
    std::uint32_t blue_mask = 0x000000FF;
    bool big_endian = false;
    // The fourth byte is a real alpha channel (a depth-32 visual); otherwise it is padding whose
    // content is arbitrary and the pixel is written opaque.
    bool has_alpha = false;
};

// Converts `height` rows of 32-bit screen pixels (`src_stride` bytes apart) into packed RGBA.
// Masks other than the usual 8-bit ones are scaled to 8 bits.
void screen_pixels_to_rgba(const std::uint8_t* src, std::size_t src_stride, std::uint32_t width,
                           std::uint32_t height, const PixelLayout& layout, std::uint8_t* dst);

}  // namespace brivel::platform
