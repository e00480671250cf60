/*
 * Serves the compiled-in web files. get finds the first entry with the key and Brotli-decompresses
 * all of it. content_type picks a MIME type from the key's extension.
 */
#include "shell/asset_set.h"

#include <brotli/decode.h>

namespace shell {

std::optional<std::vector<std::uint8_t>> AssetSet::get(std::string_view key) const {
    for (const auto& e : m_entries) {
        if (e.key != key) continue;
        std::vector<std::uint8_t> out;
        BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        std::size_t avail_in = e.compressed.size();
        const std::uint8_t* next_in = e.compressed.data();
        BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        std::uint8_t buf[16384];
        // Decodes into a 16 KiB buffer and appends each pass's output, until the decoder stops
        // asking for more room.
        while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            std::size_t avail_out = sizeof buf;
            std::uint8_t* next_out = buf;
            r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.insert(out.end(), buf, next_out);
        }
        BrotliDecoderDestroyInstance(st);
        // Truncated or corrupt data leaves the loop with another result, and the key then yields
        // nothing, just like an unknown key.
        if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string_view AssetSet::content_type(std::string_view key) {
    auto ends = [&](std::string_view ext) {
        return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
    };
    // The match is by exact suffix and case-sensitive, so '/INDEX.HTML' falls through to
    // application/octet-stream.
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

}  // namespace shell
