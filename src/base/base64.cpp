/*
 * Encodes bytes to standard padded base64 and decodes it back with strict checks. Decoding handles
 * whole groups of four first, then the last group alone, where padding and leftover bits are
 * checked. Padding is required: "QQ" is refused, while "QQ==" decodes to the single byte 0x41.
 */
#include "base/base64.h"

#include <array>

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> t{};
    // Every byte outside the alphabet, '=' included, maps to 0xFF. That is the only entry with bit
    // 0x80 set, which the group check relies on.
    for (auto& v : t) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kDecode = make_decode_table();

// Two output characters per 12 input bits: halves the lookups in the main loop.
std::array<std::uint16_t, 4096> make_pair_table() {
    std::array<std::uint16_t, 4096> t{};
    for (unsigned i = 0; i < 4096; ++i) {
        unsigned char a = static_cast<unsigned char>(kAlphabet[i >> 6]);
        unsigned char b = static_cast<unsigned char>(kAlphabet[i & 63]);
        // Stored in memory order, so a plain copy of the two bytes writes "ab".
        unsigned char bytes[2] = {a, b};
        std::uint16_t v;
        __builtin_memcpy(&v, bytes, 2);
        t[i] = v;
    }
    return t;
}
const std::array<std::uint16_t, 4096> kPairs = make_pair_table();

Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
    return Error{"Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    // Four characters are written per started group of three bytes, so one byte gives four
    // characters and zero bytes give an empty string.
    std::string out((n + 2) / 3 * 4, '\0');
    const std::uint8_t* in = bytes.data();
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        // The top 12 bits of the three bytes give the first two characters, and the low 12 bits
        // give the last two.
        const std::uint16_t hi = kPairs[v >> 12];
        const std::uint16_t lo = kPairs[v & 0xFFF];
        __builtin_memcpy(o, &hi, 2);
        __builtin_memcpy(o + 2, &lo, 2);
    }
    const std::size_t rest = n - i;
    // With one byte left, 0x41 gives 'Q' from its top six bits, then 'Q' from its low two bits
    // shifted up, then "==".
    if (rest == 1) {
        const std::uint32_t v = in[i];
        o[0] = kAlphabet[v >> 2];
        o[1] = kAlphabet[(v & 3) << 4];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 8) | in[i + 1];
        o[0] = kAlphabet[v >> 10];
        o[1] = kAlphabet[(v >> 4) & 63];
        o[2] = kAlphabet[(v & 15) << 2];
        o[3] = '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t len = text.size();
    const std::size_t rem = len % 4;

    // A stray last character (a line feed, say) is the likely fault, so it is named first.
    if (rem == 1) {
        const std::uint8_t last = in[len - 1];
        if (last != kPad && kDecode[last] == kInvalid) return invalid_symbol(len - 1, last);
    }

    // All whole groups but the last, which may hold padding.
    std::size_t body = len - rem;
    // With no remainder, the last full group is held back for the tail loop, since it may hold
    // '='.
    if (rem == 0 && body >= 4) body -= 4;

    std::vector<std::uint8_t> out;
    out.resize(body / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < body; i += 4, o += 3) {
        const std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                            d = kDecode[in[i + 3]];
        if ((a | b | c | d) & 0x80) {
            // Some symbol in this group is invalid; the scan finds the first one and reports its
            // own offset.
            for (std::size_t k = i;; ++k) {
                if (kDecode[in[k]] == kInvalid) return invalid_symbol(k, in[k]);
            }
        }
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }

    // The last group: up to four characters.
    std::uint32_t morsels[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint8_t last_symbol = 0;
    for (std::size_t k = body; k < len; ++k) {
        const std::uint8_t ch = in[k];
        if (ch == kPad) {
            // '=' in the first two places of the last group is refused. Any symbol that follows a
            // '=' is reported at the first '='.
            if (k - body < 2) return invalid_symbol(k, ch);
            if (pads == 0) first_pad = k;
            ++pads;
            continue;
        }
        if (pads > 0) return invalid_symbol(first_pad, kPad);
        const std::uint8_t m = kDecode[ch];
        if (m == kInvalid) return invalid_symbol(k, ch);
        last_symbol = ch;
        morsels[count++] = m;
    }
    // Fewer than two symbols in the last group cannot make a byte; for example, "QQQQQ" is
    // reported as length 5.
    if (len > 0 && count < 2) return Error{"Invalid input length: " + std::to_string(body + count)};
    // Without '=', a two- or three-symbol tail fails here, because symbols plus pads must make
    // four.
    if ((pads + count) % 4 != 0) return Error{"Invalid padding"};

    const std::size_t tail_bytes = count * 6 / 8;
    const std::uint32_t v = (morsels[0] << 26) | (morsels[1] << 20) | (morsels[2] << 14) | (morsels[3] << 8);
    // Bits past the whole tail bytes must be zero. In "QR==", 'R' (17) leaves a 1 bit below the
    // first byte, so the input is refused.
    const std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
    if (count > 0 && (v & unused) != 0) {
        return Error{"Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                     std::to_string(body + count - 1) + "."};
    }
    for (std::size_t k = 0; k < tail_bytes; ++k) o[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    out.resize(body / 4 * 3 + tail_bytes);
    return out;
}

}  // namespace base
