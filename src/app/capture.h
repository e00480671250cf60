// trigger_snip's capture of the first display, and the screen source it reads.
#pragma once
#include <string>
#include <string_view>

#include "platform/base_names.h"
#include "platform/screen.h"

namespace brivel::app {

inline constexpr std::string_view screen_enumeration_prefix = "Failed to enumerate the displays: ";
inline constexpr std::string_view image_buffer_failure =
    "Could not create an image buffer from the captured pixels";

// The first display the system lists, as base64 text of a PNG, or the text of the first failing
// step. Blocks the calling thread; keeps nothing.
Result<std::string> capture_first_display(platform::ScreenSource& source);

}  // namespace brivel::app
