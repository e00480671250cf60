/*
 * Steps through a raw deflate stream that starts with a block header, without inflating it, to
 * find the final block's header bit and the bit where that block ends. BitReader gives
 * least-significant-bit-first access, reads zeros past the end and reports overrun afterwards.
 * Code turns a list of code lengths into a canonical Huffman lookup table. read_dynamic_codes and
 * fixed_codes fill a block's two codes, and skip_coded_data steps over its symbols and extra bits.
 * find_deflate_end walks the blocks until it meets the one marked final.
 */
#include "platform/png_encoder_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace brivel::platform {
namespace {

// With codes of at most 15 bits, a table has at most 32768 entries.
constexpr int kMaxCodeBits = 15;
constexpr unsigned kLengthSymbols = 29;  // 257..285
constexpr unsigned kDistanceSymbols = 30;
// Indexed by length symbol minus 257. For example, symbol 265 is index 8 and takes 1 extra bit,
// and symbol 285 takes none.
constexpr std::uint8_t kLengthExtra[kLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[kDistanceSymbols] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class BitReader {
  public:
    // The limit is counted in bits.
    explicit BitReader(std::span<const std::uint8_t> data) : m_data(data), m_limit(data.size() * 8) {}

    // The next `n` (at most 32) bits, lowest first; bits past the end read as 0 (the callers check
    // `overrun` once they have moved on).
    std::uint32_t peek(unsigned n) const {
        const std::size_t byte = m_pos / 8;
        std::uint64_t v = 0;
        // Loads 8 bytes when they are all there, or else the remaining bytes padded with zeros. At
        // or past the end, v stays 0.
        if (byte + 8 <= m_data.size()) {
            std::memcpy(&v, m_data.data() + byte, 8);
        } else if (byte < m_data.size()) {
            std::uint8_t tail[8] = {};
            std::memcpy(tail, m_data.data() + byte, m_data.size() - byte);
            std::memcpy(&v, tail, 8);
        }
        // A shift of at most 7 plus at most 32 bits fits in the 64-bit load. For example, position
        // 13 reads from byte 1, shifted by 5.
        v = (v >> (m_pos % 8)) & ((std::uint64_t{1} << n) - 1);
        return static_cast<std::uint32_t>(v);
    }
    std::uint32_t take(unsigned n) {
        const std::uint32_t v = peek(n);
        // The position may move past the end; overrun() reports this later.
        m_pos += n;
        return v;
    }
    void skip(std::size_t n) { m_pos += n; }
    void align() { m_pos = (m_pos + 7) / 8 * 8; }
    std::size_t pos() const { return m_pos; }
    // A position equal to the limit means the data was used up exactly, which is not an overrun.
    bool overrun() const { return m_pos > m_limit; }

  private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_limit;
    std::size_t m_pos = 0;
};

// A canonical Huffman code as a table indexed by the next `bits` input bits (the longest code's
// length); each entry is symbol << 4 | code length, 0 where no code starts with those bits.
struct Code {
    std::array<std::uint16_t, 1u << kMaxCodeBits> table;
    unsigned bits = 0;

    // False for a set of lengths that no prefix code has (more codes of a length than fit).
    bool build(const std::uint8_t* lengths, unsigned count) {
        unsigned per_length[kMaxCodeBits + 1] = {};
        // Unused symbols (length 0) are dropped from the counts.
        for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
        per_length[0] = 0;
        bits = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            // Counts the codes still free at each length. For lengths {1,1,1}, length 1 leaves 2-3
            // = -1, so the build fails. An incomplete code passes, and its unused entries stay 0.
            left = left * 2 - static_cast<int>(per_length[len]);
            if (left < 0) return false;
            if (per_length[len]) bits = len;
        }
        unsigned next[kMaxCodeBits + 2] = {};
        // Gives the first canonical code of each length. For lengths {1,2,2}: next[2] = (0+1)<<1 =
        // 2, so the codes are 0, 10 and 11.
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) next[len + 1] = (next[len] + per_length[len]) << 1;
        const std::size_t size = std::size_t{1} << bits;
        // With no codes, bits is 0 and the one entry stays 0, so decode always gives -1.
        std::fill_n(table.begin(), size, std::uint16_t{0});
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (!len) continue;
            const unsigned code = next[len]++;
            unsigned reversed = 0;
            // Codes arrive most significant bit first, but the reader takes the lowest bit first.
            // For example, code 10 becomes index 01.
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const auto entry = static_cast<std::uint16_t>(s << 4 | len);
            // Fills every index whose low `len` bits are the code, so any bits that follow hit the
            // same entry.
            for (std::size_t i = reversed; i < size; i += std::size_t{1} << len) table[i] = entry;
        }
        return true;
    }

    // The next symbol, or -1 where no code matches.
    int decode(BitReader& in) const {
        // peek(0) masks to 0, which reads the single entry of an empty table.
        const std::uint16_t entry = table[in.peek(bits)];
        if (!entry) return -1;
        in.skip(entry & 15u);
        return entry >> 4;
    }
};

struct Codes {
    Code literal;
    Code distance;
};

bool read_dynamic_codes(BitReader& in, Codes& codes) {
    const unsigned literals = in.take(5) + 257;
    const unsigned distances = in.take(5) + 1;
    const unsigned length_codes = in.take(4) + 4;
    // Rejects counts of 287-288 literal codes or 31-32 distance codes, which the 5-bit fields can
    // encode.
    if (literals > 286 || distances > 30) return false;
    static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::uint8_t pre_lengths[19] = {};
    for (unsigned i = 0; i < length_codes; ++i) pre_lengths[order[i]] = static_cast<std::uint8_t>(in.take(3));
    // The code-length code is small; the literal table is free until the lengths are read.
    Code& pre = codes.literal;
    if (!pre.build(pre_lengths, 19)) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < literals + distances;) {
        const int sym = pre.decode(in);
        if (sym < 0 || in.overrun()) return false;
        if (sym < 16) {
            lengths[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        unsigned repeat;
        // Symbol 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros and 18 writes
        // 11-138 zeros. A run may cross from the literal lengths into the distance lengths, but
        // not past their total.
        if (sym == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (i + repeat > literals + distances) return false;
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    // Symbol 256 ends every block, so it must have a code.
    if (lengths[256] == 0) return false;  // a block needs its end code
    return codes.literal.build(lengths, literals) && codes.distance.build(lengths + literals, distances);
}

void fixed_codes(Codes& codes) {
    // The fixed lengths: literals 0-143 take 8 bits, 144-255 take 9, 256-279 take 7 and 280-287
    // take 8, and all 32 distances take 5.
    std::uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    codes.literal.build(lengths, 288);
    codes.distance.build(lengths + 288, 32);
}

// Reads one block's codes up to its end code.
bool skip_coded_data(BitReader& in, const Codes& codes) {
    while (!in.overrun()) {
        const int sym = codes.literal.decode(in);
        if (sym < 0) return false;
        if (sym < 256) continue;
        // The end code may have been decoded from the zero bits past the end, hence the overrun
        // check.
        if (sym == 256) return !in.overrun();
        const unsigned length = static_cast<unsigned>(sym) - 257;
        // Length symbols 286 and 287, which the fixed code contains, are rejected here. Distances
        // 30 and 31 are rejected below.
        if (length >= kLengthSymbols) return false;
        // Only the position matters, so extra bits are skipped without being read.
        in.skip(kLengthExtra[length]);
        const int dist = codes.distance.decode(in);
        if (dist < 0 || dist >= static_cast<int>(kDistanceSymbols)) return false;
        in.skip(kDistanceExtra[dist]);
    }
    return false;
}

}  // namespace

std::optional<DeflateEnd> find_deflate_end(std::span<const std::uint8_t> stream) {
    BitReader in(stream);
    // The two 32768-entry tables are allocated on the heap, off the stack.
    auto codes = std::make_unique<Codes>();
    bool stored = false;
    for (;;) {
        // BFINAL is the first header bit, so this position is where a caller can clear the final
        // mark.
        const std::size_t header = in.pos();
        const bool final = in.take(1);
        const unsigned type = in.take(2);
        if (type == 0) {
            in.align();
            const std::uint32_t len = in.take(16);
            const std::uint32_t nlen = in.take(16);
            if ((len ^ nlen) != 0xFFFFu) return std::nullopt;
            in.skip(std::size_t{len} * 8);
            // Stays true once any block of the stream has been stored.
            stored = true;
        } else if (type == 1) {
            fixed_codes(*codes);
            if (!skip_coded_data(in, *codes)) return std::nullopt;
        } else if (type == 2) {
            if (!read_dynamic_codes(in, *codes) || !skip_coded_data(in, *codes)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (in.overrun()) return std::nullopt;
        // The end bit lies before the padding that fills the last byte.
        if (final) return DeflateEnd{header, in.pos(), stored};
    }
}

}  // namespace brivel::platform
