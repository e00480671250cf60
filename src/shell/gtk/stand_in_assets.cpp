// A small page set used only while the build does not embed the real pages yet.
#include <brotli/encode.h>

#include <array>
#include <string>
#include <vector>

#include "shell/asset_set.h"

namespace brivel::shell {

namespace {

// Each page is kept as text and compressed on first use.
constexpr std::string_view index_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Brivel</title></head>
<body><h1>Brivel</h1><p id="status">ready</p></body></html>
)";

constexpr std::string_view overlay_page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Brivel Capture</title></head>
<body style="background: transparent"></body></html>
)";

std::vector<std::uint8_t> compress(std::string_view text) {
    // The buffer is sized for Brotli's worst case, then shrunk to the size actually written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    // Text mode with default quality and window.
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

}  // namespace

// The function-local statics compress each page once, on the first call. Each entry refers to a
// vector that lives as long as the set does.
const AssetSet& embedded_asset_set() {
    static const std::vector<std::uint8_t> index = compress(index_page);
    static const std::vector<std::uint8_t> overlay = compress(overlay_page);
    static const std::array<AssetEntry, 2> entries{AssetEntry{"/index.html", index},
                                                   AssetEntry{"/overlay.html", overlay}};
    static const AssetSet set(entries, "''");
    return set;
}

}  // namespace brivel::shell
