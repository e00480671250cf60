#include "platform/png_encoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/png_encoder_blocks.h"

namespace brivel::platform {
namespace {

// Below this a strip's own start (an empty window, a new block) costs more than the thread saves.
constexpr std::size_t kMinStripBytes = 256 * 1024;
constexpr int kMaxLevel = 12;

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t paeth_predictor(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t pa = static_cast<std::int16_t>(std::abs(b - c));
    const std::int16_t pb = static_cast<std::int16_t>(std::abs(a - c));
    const std::int16_t pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// The residual loops have no branch on the data and inner loops of a fixed count, so -O2's cheap
// vectoriser takes them. The first pixel has no left neighbour: left and upper-left count as 0.
constexpr std::size_t kLanes = 16;

void sub_row(const std::uint8_t* __restrict cur, std::size_t n, std::uint8_t* __restrict out) {
    std::size_t i = 0;
    for (; i < 4 && i < n; ++i) out[i] = cur[i];
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<std::uint8_t>(cur[i + k] - cur[i + k - 4]);
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - 4]);
}

void up_row(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
            std::uint8_t* __restrict out) {
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<std::uint8_t>(cur[i + k] - prev[i + k]);
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
}

void average_row(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
                 std::uint8_t* __restrict out) {
    std::size_t i = 0;
    for (; i < 4 && i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<std::uint8_t>(cur[i + k] - ((cur[i + k - 4] + prev[i + k]) >> 1));
    for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - 4] + prev[i]) >> 1));
}

void paeth_row(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
               std::uint8_t* __restrict out) {
    std::size_t i = 0;
    for (; i < 4 && i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            out[i + k] = static_cast<std::uint8_t>(
                cur[i + k] - paeth_predictor(cur[i + k - 4], prev[i + k], prev[i + k - 4]));
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(cur[i] - paeth_predictor(cur[i - 4], prev[i], prev[i - 4]));
}

// c log2 c for the byte counts of a row, looked up for the common small counts.
double count_bits(std::uint32_t c) {
    static const auto table = [] {
        std::array<float, 4096> t{};
        for (std::size_t i = 2; i < t.size(); ++i)
            t[i] = static_cast<float>(i * std::log2(static_cast<double>(i)));
        return t;
    }();
    return c < table.size() ? table[c] : c * std::log2(static_cast<double>(c));
}

// Deflate's cost of a row of residuals, estimated in bits (lower is better). Groups of four
// pixels that repeat the group before them, or the group at the same place in one of `earlier`
// (rows of the strip already filtered, within deflate's window), will be matched: they cost no
// literal and earn a small credit, since runs of them join into long, cheap matches. The other
// groups cost their bytes' order-0 entropy, as deflate's literal coder sees them. Choosing by
// this rather than by the entropy alone keeps the residuals of a row like those of the rows
// above it (often unfiltered pixels, as on text and flat surfaces): some 2 % smaller files on
// screen content, close to what trying each filter with deflate itself gives.
// Only the colour bytes count: a screen copy's fourth byte is the same in every pixel, so its
// residual is 0 under every filter and tells the filters apart only by diluting the counts.
constexpr double kRepeatedGroupBits = -2;
constexpr std::size_t kMaxEarlierRows = 4;
constexpr std::size_t kWindowBytes = 32 * 1024;  // deflate's, as the zlib header states it

struct RowCost {
    double bits;
    std::uint32_t literals;  // colour bytes in groups that are neither all zero nor repeated
};

RowCost row_cost(const std::uint8_t* p, std::size_t n, const std::uint8_t* const* earlier,
                 std::size_t earlier_rows) {
    // Six tables, one per colour byte of two neighbouring pixels: residual rows are mostly zeros,
    // and increments of one table wait on one another.
    std::uint32_t counts[6][256] = {};
    auto count_two = [&counts](const std::uint8_t* q) {
        ++counts[0][q[0]];
        ++counts[1][q[1]];
        ++counts[2][q[2]];
        ++counts[3][q[4]];
        ++counts[4][q[5]];
        ++counts[5][q[6]];
    };
    auto repeated = [&](std::size_t i) {
        if (i >= 16 && std::memcmp(p + i, p + i - 16, 16) == 0) return true;
        for (std::size_t j = 0; j < earlier_rows; ++j)
            if (std::memcmp(p + i, earlier[j] + i, 16) == 0) return true;
        return false;
    };
    constexpr std::uint64_t colour =
        std::endian::native == std::endian::little ? 0x00FFFFFF00FFFFFFull : 0xFFFFFF00FFFFFF00ull;
    std::uint32_t zeros = 0, literals = 0, repeats = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        if (((a | b) & colour) == 0) {
            zeros += 12;  // no counting at all: on screen content most groups are these
        } else if (repeated(i)) {
            ++repeats;
        } else {
            count_two(p + i);
            count_two(p + i + 8);
            literals += 12;
        }
    }
    counts[0][0] += zeros;
    for (; i + 8 <= n; i += 8, literals += 6) count_two(p + i);
    for (; i + 4 <= n; i += 4, literals += 3) {
        ++counts[0][p[i]];
        ++counts[1][p[i + 1]];
        ++counts[2][p[i + 2]];
    }
    // The sum of c log2 c over the byte counts c is N log2 N less the N bytes' order-0 entropy.
    double sum = 0;
    for (int v = 0; v < 256; ++v)
        sum += count_bits(counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v] + counts[4][v] +
                          counts[5][v]);
    return {count_bits(zeros + literals) - sum + kRepeatedGroupBits * repeats, literals};
}

struct Image {
    const std::uint8_t* pixels;
    std::size_t stride;  // bytes per pixel row
    std::uint32_t height;
    const std::uint8_t* zero_row;

    const std::uint8_t* row(std::uint32_t y) const { return pixels + y * stride; }
    const std::uint8_t* above(std::uint32_t y) const { return y == 0 ? zero_row : row(y - 1); }
    std::size_t filtered_row_bytes() const { return stride + 1; }
    std::size_t colour_bytes_per_row() const { return stride / 4 * 3; }
};

// Writes the filter type byte and the residuals of the filter whose residuals cost least, and
// returns their literal colour bytes. `scratch` holds four rows; `earlier_rows` rows of filtered
// output stand before `out`.
std::uint32_t filter_row(const Image& img, std::uint32_t y, std::uint8_t* scratch, std::uint8_t* out,
                         std::size_t earlier_rows) {
    const std::uint8_t* cur = img.row(y);
    const std::uint8_t* prev = img.above(y);
    const std::size_t n = img.stride;
    if (std::memcmp(cur, prev, n) == 0) {  // a repeated row: Up leaves only zeros
        out[0] = kUp;
        std::memset(out + 1, 0, n);
        return 0;
    }
    std::uint8_t* sub = scratch;
    std::uint8_t* up = scratch + n;
    std::uint8_t* average = scratch + 2 * n;
    std::uint8_t* paeth = scratch + 3 * n;
    sub_row(cur, n, sub);
    up_row(cur, prev, n, up);
    average_row(cur, prev, n, average);
    paeth_row(cur, prev, n, paeth);
    const std::uint8_t* earlier[kMaxEarlierRows];
    for (std::size_t j = 0; j < earlier_rows; ++j) earlier[j] = out - (j + 1) * img.filtered_row_bytes() + 1;
    const std::pair<FilterType, const std::uint8_t*> tries[] = {
        {kNone, cur}, {kSub, sub}, {kUp, up}, {kAverage, average}, {kPaeth, paeth}};
    auto best = tries[0];
    RowCost best_cost{0, 0};
    for (const auto& t : tries) {
        const RowCost cost = row_cost(t.second, n, earlier, earlier_rows);
        if (t.first == kNone || cost.bits < best_cost.bits) best_cost = cost, best = t;
    }
    out[0] = best.first;
    std::memcpy(out + 1, best.second, n);
    return best_cost.literals;
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::array<std::uint8_t, 2> zlib_header(int level) {
    // CM 8, 32 KiB window; FLEVEL by effort, as zlib writes it for its levels 0 to 9.
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (flevel << 6);
    header += 31 - header % 31;
    return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

template <class T>
struct Buffer {  // grows without zero-filling: every byte that counts is written
    std::unique_ptr<T[]> data;
    std::size_t capacity = 0;
    void reserve(std::size_t n) {
        if (n <= capacity) return;
        data = std::make_unique_for_overwrite<T[]>(n);
        capacity = n;
    }
};

struct Strip {
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
    bool last = false;
    Buffer<std::uint8_t> deflated;
    std::size_t bits = 0;  // of `deflated`, as it joins the next strip
    bool stored = false;   // holds a stored block, so starts on a byte
    std::uint32_t adler = 0;
    std::size_t filtered_bytes = 0;
    std::string error;
};

// A strip is deflated as a whole stream of its own, so its last block is marked final. Clears
// that mark (unless it is the image's last strip) and the padding after the block: the next strip's
// first block then follows from the very next bit, and a shifted last strip takes no byte of
// padding more than it needs. False when the stream does not read back.
bool open_strip_end(Strip& strip, std::size_t size) {
    std::uint8_t* data = strip.deflated.data.get();
    const auto end = find_deflate_end({data, size});
    if (!end) return false;
    strip.stored = end->stored;
    if (!strip.last)
        data[end->final_header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (end->final_header_bit % 8)));
    if (const unsigned used = end->end_bit % 8)
        data[end->end_bit / 8] &= static_cast<std::uint8_t>((1u << used) - 1);
    strip.bits = end->end_bit;
    return true;
}

// Where each strip's bits start in the joined stream, and the stream's length in bits. A strip
// with a stored block that would start inside a byte is moved to the next byte by an empty stored
// block, as a sync flush would.
std::size_t place_strips(const std::vector<Strip>& strips, std::vector<std::size_t>& starts) {
    std::size_t bit = 0;
    for (const auto& s : strips) {
        if (s.stored && bit % 8) bit = (bit + 3 + 7) / 8 * 8 + 32;
        starts.push_back(bit);
        bit += s.bits;
    }
    return bit;
}

// Puts `bits` bits of `data` at bit `at` of `out`. The bits of `out` below `at` are kept, those
// above it in the same byte must be zero; the byte after the last one written may be overwritten.
void put_bits(std::uint8_t* out, std::size_t at, const std::uint8_t* data, std::size_t bits) {
    std::uint8_t* o = out + at / 8;
    const std::size_t n = (bits + 7) / 8;
    const unsigned shift = at % 8;
    if (shift == 0) {
        std::memcpy(o, data, n);
        return;
    }
    // Each byte out is a byte in moved up, below it the top bits of the one before.
    std::uint8_t carry = o[0];
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t low = carry;
        for (; k + 8 <= n; k += 8) {
            std::uint64_t v;
            std::memcpy(&v, data + k, 8);
            const std::uint64_t word = (v << shift) | low;
            std::memcpy(o + k, &word, 8);
            low = v >> (64 - shift);
        }
        carry = static_cast<std::uint8_t>(low);
    }
    for (; k < n; ++k) {
        o[k] = static_cast<std::uint8_t>((data[k] << shift) | carry);
        carry = static_cast<std::uint8_t>(data[k] >> (8 - shift));
    }
    o[n] = carry;
}

// A strip where more than this share of the colour bytes are literals (photographs, noise) takes
// the level below the one asked for: there the match search costs most and finds least. On screen
// content that saves such strips some 30 % of their time for about 1 % of their bytes.
constexpr double kBusyStripLiterals = 0.3;

class Worker {
  public:
    explicit Worker(int level) : m_level(level), m_compressor(libdeflate_alloc_compressor(level)) {}
    ~Worker() {
        if (m_compressor) libdeflate_free_compressor(m_compressor);
        if (m_busy_compressor) libdeflate_free_compressor(m_busy_compressor);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void encode(const Image& img, Strip& strip) {
        if (!m_compressor) {
            strip.error = "out of memory for the deflate state";
            return;
        }
        const std::size_t row_bytes = img.filtered_row_bytes();
        const std::size_t n = (strip.end_row - strip.first_row) * row_bytes;
        m_filtered.reserve(n);
        m_rows.reserve(4 * img.stride);
        std::uint8_t* out = m_filtered.data.get();
        // Rows further up than deflate's window would not be matched.
        const std::size_t window_rows = std::min(kMaxEarlierRows, kWindowBytes / row_bytes);
        std::size_t literals = 0;
        for (std::uint32_t y = strip.first_row; y < strip.end_row; ++y, out += row_bytes)
            literals += filter_row(img, y, m_rows.data.get(), out,
                                   std::min<std::size_t>(window_rows, y - strip.first_row));
        strip.filtered_bytes = n;
        strip.adler = libdeflate_adler32(1, m_filtered.data.get(), n);

        libdeflate_compressor* compressor = m_compressor;
        const std::size_t colour_bytes = (strip.end_row - strip.first_row) * img.colour_bytes_per_row();
        if (m_level > 1 && literals > kBusyStripLiterals * colour_bytes) {
            if (!m_busy_compressor) m_busy_compressor = libdeflate_alloc_compressor(m_level - 1);
            if (m_busy_compressor) compressor = m_busy_compressor;
        }
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, n);
        strip.deflated.reserve(bound);
        const std::size_t size = libdeflate_deflate_compress(compressor, m_filtered.data.get(), n,
                                                             strip.deflated.data.get(), bound);
        if (size == 0) {
            strip.error = "deflate output did not fit its bound";
            return;
        }
        if (!open_strip_end(strip, size)) strip.error = "deflate output of a strip did not read back";
    }

  private:
    int m_level;
    libdeflate_compressor* m_compressor;
    libdeflate_compressor* m_busy_compressor = nullptr;  // the level below, made at the first busy strip
    Buffer<std::uint8_t> m_filtered;
    Buffer<std::uint8_t> m_rows;  // candidate residuals of one row
};

void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + 12 + n);
    put_u32(&out[at], static_cast<std::uint32_t>(n));
    std::memcpy(&out[at + 4], type, 4);
    if (n) std::memcpy(&out[at + 8], data, n);
    put_u32(&out[at + 8 + n], libdeflate_crc32(0, &out[at + 4], n + 4));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PngOptions& options) {
    constexpr std::uint32_t kMaxDimension = 0x7FFFFFFFu;
    if (width == 0 || height == 0) return Error{"image width or height is zero"};
    if (width > kMaxDimension || height > kMaxDimension) return Error{"image dimensions too large for PNG"};
    if (options.level < 0 || options.level > kMaxLevel) return Error{"invalid compression level"};
    const std::size_t stride = std::size_t{width} * 4;
    if (stride / 4 != width || (height != 0 && stride * height / height != stride))
        return Error{"image dimensions too large for PNG"};
    if (rgba.size() < stride * height) return Error{"pixel buffer smaller than width x height x 4"};

    std::vector<std::uint8_t> zero_row(stride, 0);
    const Image img{rgba.data(), stride, height, zero_row.data()};
    const std::size_t row_bytes = img.filtered_row_bytes();
    const std::size_t total = row_bytes * height;

    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // Four strips a thread even out strips of unequal cost (text compresses in a fraction of the
    // time photographs take), and a strip of at most a few hundred KB works in the core's own
    // cache; each strip's fresh start (no rows above to repeat, an empty window) costs some 100
    // bytes.
    std::size_t strip_count =
        std::min<std::size_t>(threads * 4u, std::max<std::size_t>(1, total / kMinStripBytes));
    strip_count = std::min<std::size_t>(strip_count, height);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, strip_count));

    std::vector<Strip> strips(strip_count);
    for (std::size_t i = 0; i < strip_count; ++i) {
        strips[i].first_row = static_cast<std::uint32_t>(height * i / strip_count);
        strips[i].end_row = static_cast<std::uint32_t>(height * (i + 1) / strip_count);
        strips[i].last = i + 1 == strip_count;
    }
    const auto header = zlib_header(options.level);

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Worker worker(options.level);
        for (std::size_t i; (i = next.fetch_add(1)) < strip_count;) worker.encode(img, strips[i]);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& t : helpers) t.join();

    for (const auto& s : strips)
        if (!s.error.empty()) return Error{s.error};
    std::vector<std::size_t> starts;
    starts.reserve(strip_count);
    const std::size_t bits = place_strips(strips, starts);
    const std::size_t deflated_size = (bits + 7) / 8;
    const std::size_t idat_size = 2 + deflated_size + 4;
    if (idat_size > kMaxDimension) return Error{"image too large for PNG"};

    uLong adler = strips[0].adler;
    for (std::size_t i = 1; i < strip_count; ++i)
        adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].filtered_bytes));

    std::vector<std::uint8_t> out;
    out.reserve(8 + (12 + 13) + (12 + idat_size) + 12);
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);

    std::uint8_t ihdr[13];
    put_u32(ihdr, width);
    put_u32(ihdr + 4, height);
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 6;   // RGBA
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering (per-row filter bytes)
    ihdr[12] = 0;  // not interlaced
    append_chunk(out, "IHDR", ihdr, sizeof ihdr);

    // One IDAT: the strips' bits one after another, in one zlib stream.
    const std::size_t at = out.size();
    out.resize(at + 8 + idat_size + 4);
    std::uint8_t* chunk = &out[at];
    put_u32(chunk, static_cast<std::uint32_t>(idat_size));
    static constexpr std::uint8_t idat_type[4] = {'I', 'D', 'A', 'T'};
    std::memcpy(chunk + 4, idat_type, 4);
    chunk[8] = header[0];
    chunk[9] = header[1];
    std::uint8_t* deflated = chunk + 10;
    for (std::size_t i = 0; i < strip_count; ++i) {
        if (i && starts[i] != starts[i - 1] + strips[i - 1].bits) {
            // The gap place_strips left is an empty stored block: three zero header bits, then
            // LEN 0 and its complement from the next byte on (the zero bits are already there).
            std::uint8_t* len = deflated + starts[i] / 8 - 4;
            len[0] = len[1] = 0x00;
            len[2] = len[3] = 0xFF;
        }
        put_bits(deflated, starts[i], strips[i].deflated.data.get(), strips[i].bits);
    }
    put_u32(deflated + deflated_size, static_cast<std::uint32_t>(adler));
    put_u32(chunk + 8 + idat_size, libdeflate_crc32(0, chunk + 4, idat_size + 4));
    append_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace brivel::platform
