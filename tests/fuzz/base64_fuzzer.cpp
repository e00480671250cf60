// Any text: the decoder never crashes, and what it accepts is canonical, so encoding the bytes
// gives the text back. Any bytes: encoded and decoded again, they come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/base64.h"

using base::base64_decode;
using base::base64_encode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = base64_decode(text);
    if (decoded.ok()) {
        if (decoded->size() !=
            size / 4 * 3 - (size && text[size - 1] == '=') - (size > 1 && text[size - 2] == '='))
            std::abort();
        if (base64_encode(*decoded) != text) std::abort();
    } else if (decoded.error_text().empty()) {
        std::abort();
    }

    const std::string encoded = base64_encode({data, size});
    auto back = base64_decode(encoded);
    if (!back.ok() || back->size() != size || (size && std::memcmp(back->data(), data, size) != 0))
        std::abort();
    return 0;
}
