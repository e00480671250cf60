#include "platform/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace brivel::platform {
namespace {

constexpr std::size_t kWindow = 32768;
// Rows are filtered and fed to zlib in blocks of about this size, so a block stays in cache.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Below this a strip's flush and restart cost more than the thread saves.
constexpr std::size_t kMinStripBytes = 256 * 1024;

constexpr std::uint8_t kPaeth = 4;

// The filter type byte, then the Paeth residuals. No branch depends on the data, so the loop
// vectorises: the three distances and the choice are lane-wise min/compare/blend.
std::uint8_t paeth_residual(std::uint8_t x, std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t pa = static_cast<std::int16_t>(std::abs(b - c));
    const std::int16_t pb = static_cast<std::int16_t>(std::abs(a - c));
    const std::int16_t pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
    const std::int16_t pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    return static_cast<std::uint8_t>(x - pred);
}

// The filter type byte, then the Paeth residuals. No branch depends on the data, and the inner loop
// has a fixed count (so -O2's cheap vectoriser takes it): the distances and the choice become
// lane-wise compares and blends.
void paeth_row(const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev, std::size_t n,
               std::uint8_t* __restrict out) {
    constexpr std::size_t lanes = 16;
    out[0] = kPaeth;
    ++out;
    // The first pixel has no left neighbour: left and upper-left count as 0, so Paeth picks up.
    std::size_t i = 0;
    for (; i < 4 && i < n; ++i) out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    for (; i + lanes <= n; i += lanes)
        for (std::size_t k = 0; k < lanes; ++k)
            out[i + k] = paeth_residual(cur[i + k], cur[i + k - 4], prev[i + k], prev[i + k - 4]);
    for (; i < n; ++i) out[i] = paeth_residual(cur[i], cur[i - 4], prev[i], prev[i - 4]);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::array<std::uint8_t, 2> zlib_header(int level) {
    // CM 8, 32 KiB window; FLEVEL as zlib itself would write it.
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (flevel << 6);
    header += 31 - header % 31;
    return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

struct Image {
    const std::uint8_t* pixels;
    std::size_t stride;  // bytes per pixel row
    std::uint32_t height;
    const std::uint8_t* zero_row;

    const std::uint8_t* row(std::uint32_t y) const { return pixels + y * stride; }
    const std::uint8_t* above(std::uint32_t y) const { return y == 0 ? zero_row : row(y - 1); }
    std::size_t filtered_row_bytes() const { return stride + 1; }
};

// Grows without zero-filling: zlib writes every byte that counts.
class ByteBuffer {
  public:
    void reserve(std::size_t n) {
        if (n <= m_capacity) return;
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        if (m_size) std::memcpy(bigger.get(), m_data.get(), m_size);
        m_data = std::move(bigger);
        m_capacity = n;
    }
    std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t spare() const { return m_capacity - m_size; }
    void grow_by(std::size_t n) { m_size += n; }
    std::size_t capacity() const { return m_capacity; }

  private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

struct Strip {
    std::uint32_t first_row = 0;
    std::uint32_t end_row = 0;
    bool first = false;
    bool last = false;
    ByteBuffer deflated;
    std::uint32_t adler = 0;
    std::size_t filtered_bytes = 0;
    std::uint32_t chunk_crc = 0;  // over "IDAT", the zlib header when first, and `deflated`
    std::string error;
};

class Deflater {
  public:
    explicit Deflater(int level) {
        m_status = deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, Z_FILTERED);
        m_ready = m_status == Z_OK;
    }
    ~Deflater() {
        if (m_ready) deflateEnd(&m_z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ok() const { return m_ready && m_error.empty(); }

    // Ready for the next strip with the same allocations: fresh ones cost page faults.
    void reset() {
        if (!ok()) return;
        int s = deflateReset(&m_z);
        if (s != Z_OK) fail(s);
    }
    std::string error() const {
        if (!m_error.empty()) return m_error;
        return std::string("deflate setup failed: ") + zError(m_status);
    }

    void set_dictionary(const std::uint8_t* data, std::size_t n) {
        if (!ok()) return;
        int s = deflateSetDictionary(&m_z, data, static_cast<uInt>(n));
        if (s != Z_OK) fail(s);
    }

    void feed(const std::uint8_t* data, std::size_t n, int flush, ByteBuffer& out) {
        if (!ok()) return;
        m_z.next_in = const_cast<Bytef*>(data);
        m_z.avail_in = static_cast<uInt>(n);
        for (;;) {
            if (out.spare() < 4096) out.reserve(std::max<std::size_t>(out.capacity() * 2, 65536));
            const std::size_t room = std::min<std::size_t>(out.spare(), 1u << 30);
            m_z.next_out = out.data() + out.size();
            m_z.avail_out = static_cast<uInt>(room);
            const int s = deflate(&m_z, flush);
            out.grow_by(room - m_z.avail_out);
            if (s == Z_STREAM_END) return;
            if (s != Z_OK && s != Z_BUF_ERROR) return fail(s);
            // Done once zlib left output space unused with all input taken.
            if (m_z.avail_in == 0 && m_z.avail_out != 0 && flush != Z_FINISH) return;
        }
    }

  private:
    void fail(int status) { m_error = m_z.msg ? std::string(m_z.msg) : std::string(zError(status)); }
    z_stream m_z{};
    int m_status = Z_OK;
    bool m_ready = false;
    std::string m_error;
};

void encode_strip(const Image& img, Deflater& z, std::vector<std::uint8_t>& block,
                  const std::array<std::uint8_t, 2>& header, Strip& strip) {
    const std::size_t row_bytes = img.filtered_row_bytes();
    const std::size_t rows_per_block = std::max<std::size_t>(1, kBlockBytes / row_bytes);
    block.resize(rows_per_block * row_bytes);
    z.reset();

    if (strip.first_row > 0) {
        // The decoder's window holds the previous strip's filtered rows; re-filtering its tail
        // gives the very same bytes, since every row uses the same filter.
        const std::uint32_t dict_rows = static_cast<std::uint32_t>(
            std::min<std::size_t>(strip.first_row, (kWindow + row_bytes - 1) / row_bytes));
        std::vector<std::uint8_t> dict(dict_rows * row_bytes);
        for (std::uint32_t r = 0; r < dict_rows; ++r) {
            const std::uint32_t y = strip.first_row - dict_rows + r;
            paeth_row(img.row(y), img.above(y), img.stride, dict.data() + r * row_bytes);
        }
        const std::size_t n = std::min(dict.size(), kWindow);
        z.set_dictionary(dict.data() + dict.size() - n, n);
    }

    uLong adler = adler32(0, nullptr, 0);
    strip.deflated.reserve(std::max<std::size_t>(65536, (strip.end_row - strip.first_row) * row_bytes / 8));
    for (std::uint32_t y = strip.first_row; y < strip.end_row && z.ok();) {
        const std::uint32_t n =
            static_cast<std::uint32_t>(std::min<std::size_t>(rows_per_block, strip.end_row - y));
        for (std::uint32_t r = 0; r < n; ++r)
            paeth_row(img.row(y + r), img.above(y + r), img.stride, block.data() + r * row_bytes);
        const std::size_t bytes = n * row_bytes;
        adler = adler32(adler, block.data(), static_cast<uInt>(bytes));
        y += n;
        const bool end = y == strip.end_row;
        z.feed(block.data(), bytes, end ? (strip.last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH,
               strip.deflated);
    }
    if (!z.ok()) {
        strip.error = z.error();
        return;
    }
    strip.adler = static_cast<std::uint32_t>(adler);
    strip.filtered_bytes = (strip.end_row - strip.first_row) * row_bytes;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    if (strip.first) crc = crc32(crc, header.data(), 2);
    strip.chunk_crc = static_cast<std::uint32_t>(crc32_z(crc, strip.deflated.data(), strip.deflated.size()));
}

void append_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + 12 + n);
    put_u32(&out[at], static_cast<std::uint32_t>(n));
    std::memcpy(&out[at + 4], type, 4);
    if (n) std::memcpy(&out[at + 8], data, n);
    put_u32(&out[at + 8 + n], static_cast<std::uint32_t>(crc32(0, &out[at + 4], static_cast<uInt>(n + 4))));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, const PngOptions& options) {
    constexpr std::uint32_t kMaxDimension = 0x7FFFFFFFu;
    if (width == 0 || height == 0) return Error{"image width or height is zero"};
    if (width > kMaxDimension || height > kMaxDimension) return Error{"image dimensions too large for PNG"};
    if (options.level < 0 || options.level > 9) return Error{"invalid compression level"};
    const std::size_t stride = std::size_t{width} * 4;
    if (stride / 4 != width || (height != 0 && stride * height / height != stride))
        return Error{"image dimensions too large for PNG"};
    if (rgba.size() < stride * height) return Error{"pixel buffer smaller than width x height x 4"};

    std::vector<std::uint8_t> zero_row(stride, 0);
    const Image img{rgba.data(), stride, height, zero_row.data()};
    const std::size_t row_bytes = img.filtered_row_bytes();
    const std::size_t total = row_bytes * height;

    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    // Two strips a thread evens out strips of unequal cost (text compresses faster than photos).
    std::size_t strip_count =
        std::min<std::size_t>(threads * 2u, std::max<std::size_t>(1, total / kMinStripBytes));
    strip_count = std::min<std::size_t>(strip_count, height);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, strip_count));

    std::vector<Strip> strips(strip_count);
    for (std::size_t i = 0; i < strip_count; ++i) {
        strips[i].first_row = static_cast<std::uint32_t>(height * i / strip_count);
        strips[i].end_row = static_cast<std::uint32_t>(height * (i + 1) / strip_count);
        strips[i].first = i == 0;
        strips[i].last = i + 1 == strip_count;
    }
    const auto header = zlib_header(options.level);

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Deflater z(options.level);
        std::vector<std::uint8_t> block;
        for (std::size_t i; (i = next.fetch_add(1)) < strip_count;)
            encode_strip(img, z, block, header, strips[i]);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& t : helpers) t.join();

    for (const auto& s : strips) {
        if (!s.error.empty()) return Error{s.error};
        if (s.deflated.size() + 6 > kMaxDimension) return Error{"image too large for PNG"};
    }

    uLong adler = strips[0].adler;
    for (std::size_t i = 1; i < strip_count; ++i)
        adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].filtered_bytes));
    std::uint8_t adler_bytes[4];
    put_u32(adler_bytes, static_cast<std::uint32_t>(adler));

    std::size_t size = 8 + (12 + 13) + 12;
    for (const auto& s : strips) size += 12 + s.deflated.size();
    size += 2 + 4;
    std::vector<std::uint8_t> out;
    out.reserve(size);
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

    // One IDAT a strip: each strip's CRC was computed on its own thread.
    for (const auto& s : strips) {
        const std::size_t n = s.deflated.size() + (s.first ? 2 : 0) + (s.last ? 4 : 0);
        std::uint8_t len[4];
        put_u32(len, static_cast<std::uint32_t>(n));
        out.insert(out.end(), len, len + 4);
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        if (s.first) out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), s.deflated.data(), s.deflated.data() + s.deflated.size());
        std::uint32_t crc = s.chunk_crc;
        if (s.last) {
            out.insert(out.end(), adler_bytes, adler_bytes + 4);
            crc = static_cast<std::uint32_t>(crc32(crc, adler_bytes, 4));
        }
        std::uint8_t crc_bytes[4];
        put_u32(crc_bytes, crc);
        out.insert(out.end(), crc_bytes, crc_bytes + 4);
    }
    append_chunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace brivel::platform
