// The strip-parallel PNG writer, checked against an independent decoder (libspng) and zlib.
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "platform/png_encoder.h"
#include "platform/png_encoder_blocks.h"

namespace brivel::testing {
namespace {

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::uint8_t bit_depth = 0, color_type = 0, interlace = 0;
    std::vector<std::uint8_t> rgba;
    std::string error;
};

Decoded decode(const std::vector<std::uint8_t>& png) {
    Decoded d;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    int rc = spng_get_ihdr(ctx, &ihdr);
    std::size_t size = 0;
    if (!rc) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    if (!rc) {
        d.rgba.resize(size);
        rc = spng_decode_image(ctx, d.rgba.data(), size, SPNG_FMT_RGBA8, 0);
    }
    if (rc) d.error = spng_strerror(rc);
    d.width = ihdr.width;
    d.height = ihdr.height;
    d.bit_depth = ihdr.bit_depth;
    d.color_type = ihdr.color_type;
    d.interlace = ihdr.interlace_method;
    spng_ctx_free(ctx);
    return d;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Walks the chunks, checks each CRC, and inflates the joined IDAT data with zlib (which checks the
// Adler-32 at the end) into `filtered` when given. Returns the inflated size, or -1 on any fault.
long inflate_idat(const std::vector<std::uint8_t>& png, std::size_t expected, int* idat_chunks,
                  std::vector<std::uint8_t>* filtered = nullptr) {
    std::vector<std::uint8_t> z;
    *idat_chunks = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t len = be32(&png[at]);
        if (at + 12 + len > png.size()) return -1;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &png[at + 4], len + 4));
        if (crc != be32(&png[at + 8 + len])) return -1;
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            z.insert(z.end(), png.begin() + static_cast<long>(at) + 8,
                     png.begin() + static_cast<long>(at + 8 + len));
            ++*idat_chunks;
        }
        at += 12 + len;
    }
    std::vector<std::uint8_t> out(expected + 1);
    uLongf out_len = out.size();
    if (uncompress(out.data(), &out_len, z.data(), z.size()) != Z_OK) return -1;
    out.resize(out_len);
    if (filtered) *filtered = std::move(out);
    return static_cast<long>(out_len);
}

enum class Fill { noise, gradient, flat, text_like };

std::vector<std::uint8_t> make_image(std::uint32_t w, std::uint32_t h, Fill fill, unsigned seed) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    std::mt19937 rng(seed);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            switch (fill) {
                case Fill::noise:
                    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(rng());
                    break;
                case Fill::gradient:
                    p[0] = static_cast<std::uint8_t>(x * 3 + y);
                    p[1] = static_cast<std::uint8_t>(y * 5);
                    p[2] = static_cast<std::uint8_t>(x ^ y);
                    p[3] = static_cast<std::uint8_t>(255 - (x + y) % 7);
                    break;
                case Fill::flat:
                    p[0] = 0xee, p[1] = 0xf0, p[2] = 0xf3, p[3] = 0xff;
                    break;
                case Fill::text_like: {
                    const bool ink = rng() % 11 == 0;
                    p[0] = p[1] = p[2] = ink ? static_cast<std::uint8_t>(rng() % 96) : 255;
                    p[3] = 255;
                    break;
                }
            }
        }
    return px;
}

TEST(PngEncoder, DecodesToTheSamePixels) {
    struct Case {
        std::uint32_t w, h;
        Fill fill;
        unsigned threads;
    };
    const Case cases[] = {
        {1, 1, Fill::noise, 0},         {1, 1, Fill::flat, 1},           {2, 3, Fill::noise, 0},
        {17, 9, Fill::gradient, 0},     {333, 7, Fill::noise, 4},        {1, 1000, Fill::gradient, 3},
        {1000, 1, Fill::noise, 8},      {641, 479, Fill::text_like, 4},  {641, 479, Fill::noise, 3},
        {1023, 767, Fill::gradient, 7}, {1023, 767, Fill::text_like, 1}, {800, 600, Fill::flat, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " fill " +
                     std::to_string(static_cast<int>(c.fill)) + " threads " + std::to_string(c.threads));
        const auto px = make_image(c.w, c.h, c.fill, c.w * 31 + c.h);
        auto png = platform::encode_png(px, c.w, c.h, {.level = 4, .threads = c.threads});
        ASSERT_TRUE(png.ok()) << png.error_text();
        const Decoded d = decode(*png);
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_EQ(d.bit_depth, 8);
        EXPECT_EQ(d.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        EXPECT_EQ(d.interlace, 0);
        EXPECT_TRUE(d.rgba == px) << "pixels differ";
        int idats = 0;
        const std::size_t filtered = (std::size_t{c.w} * 4 + 1) * c.h;
        EXPECT_EQ(inflate_idat(*png, filtered, &idats), static_cast<long>(filtered));
        EXPECT_GE(idats, 1);
    }
}

TEST(PngEncoder, ManyStripsJoinIntoOneStream) {
    // 1.6 MB of filtered rows: several strips, joined bit to bit into one zlib stream in one IDAT.
    // 6 MB on two threads: each thread takes several strips in turn.
    struct Case {
        std::uint32_t w, h;
        Fill fill;
        unsigned threads;
    };
    for (const auto& c : {Case{700, 577, Fill::noise, 2}, Case{700, 577, Fill::noise, 5},
                          Case{700, 577, Fill::noise, 8}, Case{1500, 1001, Fill::text_like, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " threads " +
                     std::to_string(c.threads));
        const auto px = make_image(c.w, c.h, c.fill, 5);
        auto png = platform::encode_png(px, c.w, c.h, {.level = 4, .threads = c.threads});
        ASSERT_TRUE(png.ok());
        int idats = 0;
        const std::size_t filtered = (std::size_t{c.w} * 4 + 1) * c.h;
        EXPECT_EQ(inflate_idat(*png, filtered, &idats), static_cast<long>(filtered));
        EXPECT_EQ(idats, 1);
        EXPECT_TRUE(decode(*png).rgba == px);
    }
}

TEST(PngEncoder, EveryLevelRoundTrips) {
    // 800 KB of rows: three strips, flat, gradient and noise (busy: it takes the level below).
    auto px = make_image(400, 500, Fill::gradient, 1);
    const auto flat = make_image(400, 167, Fill::flat, 1);
    const auto noise = make_image(400, 166, Fill::noise, 1);
    std::copy(flat.begin(), flat.end(), px.begin());
    std::copy(noise.begin(), noise.end(), px.end() - static_cast<long>(noise.size()));
    for (int level = 0; level <= 12; ++level) {
        auto png = platform::encode_png(px, 400, 500, {.level = level, .threads = 3});
        ASSERT_TRUE(png.ok()) << level;
        EXPECT_TRUE(decode(*png).rgba == px) << level;
    }
}

// The filter type byte of each row, read back from the inflated stream.
std::vector<int> filter_types(const std::vector<std::uint8_t>& png, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> filtered;
    int idats = 0;
    const std::size_t row = std::size_t{w} * 4 + 1;
    if (inflate_idat(png, row * h, &idats, &filtered) != static_cast<long>(row * h)) return {};
    std::vector<int> types;
    for (std::uint32_t y = 0; y < h; ++y) types.push_back(filtered[y * row]);
    return types;
}

// Rows that one filter each turns into the fewest distinct residuals, under a row of noise that no
// filter predicts: black and white pixels at random (None: two values, where Sub's differences
// make three and the others see the noise above), a ramp (Sub), the noise row again plus one (Up),
// a row whose left half repeats the row above and whose right half is flat (Paeth follows
// the pixel above on the left and the one on the left on the right, leaving zeros), and a row
// where each byte is the mean of its left and upper neighbours, rounded down (Average).
// The row above Paeth's is the one before it plus small noise (Up's), so that no filter's
// residuals of the repeated half already stand in the rows above, which would make them as cheap
// to deflate as Paeth's.
constexpr std::uint32_t kFilterRows = 10;
std::vector<std::uint8_t> one_row_per_filter(std::uint32_t w, unsigned seed) {
    const std::uint32_t h = kFilterRows;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    std::mt19937 rng(seed);
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * w + x) * 4]; };
    for (std::uint32_t y = 0; y < h; y += 2)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) at(x, y)[k] = static_cast<std::uint8_t>(rng());
    for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* ink = at(x, 1);
        ink[0] = ink[1] = ink[2] = rng() % 2 ? 255 : 0;
        ink[3] = 255;
        std::uint8_t* ramp = at(x, 3);
        for (int k = 0; k < 4; ++k) ramp[k] = static_cast<std::uint8_t>(x * (3 + k));
        for (int k = 0; k < 4; ++k) at(x, 5)[k] = static_cast<std::uint8_t>(at(x, 4)[k] + 1);
        for (int k = 0; k < 4; ++k) at(x, 6)[k] = static_cast<std::uint8_t>(at(x, 5)[k] + rng() % 4);
        for (int k = 0; k < 4; ++k) at(x, 7)[k] = x < w / 2 ? at(x, 6)[k] : static_cast<std::uint8_t>(77 + k);
        for (int k = 0; k < 4; ++k)
            at(x, 9)[k] = static_cast<std::uint8_t>(((x ? at(x - 1, 9)[k] : 0) + at(x, 8)[k]) >> 1);
    }
    return px;
}

TEST(PngEncoder, EachRowGetsTheFilterThatPredictsIt) {
    // Odd rows are the cases above; the even ones are noise, or nearly. A width that is no multiple of
    // the filters' vector width checks their tails too.
    for (std::uint32_t w : {64u, 203u}) {
        SCOPED_TRACE(w);
        const auto px = one_row_per_filter(w, w);
        auto png = platform::encode_png(px, w, kFilterRows, {.threads = 1});
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_TRUE(decode(*png).rgba == px);
        const auto types = filter_types(*png, w, kFilterRows);
        ASSERT_EQ(types.size(), kFilterRows);
        EXPECT_EQ(types[1], 0) << "black and white: None";
        EXPECT_EQ(types[3], 1) << "ramp: Sub";
        EXPECT_EQ(types[5], 2) << "row above plus one: Up";
        EXPECT_EQ(types[7], 4) << "columns, then flat: Paeth";
        EXPECT_EQ(types[9], 3) << "means of left and above: Average";
    }
}

TEST(PngEncoder, ARowThatRepeatsOneInTheWindowKeepsItsResiduals) {
    // A row of four-valued noise A (None: two bits a byte), `gap` rows later A plus 0 or 1 in each
    // byte (Up: one bit), then A again. Up leaves the last row the fewest distinct residuals, but
    // None repeats the first A's residuals, which deflate matches, as long as that row is within
    // its 32 KiB window.
    struct Case {
        std::uint32_t w, gap;
        int expected;
    };
    for (const auto& c : {Case{64, 2, 0}, Case{64, 4, 0}, Case{203, 3, 0}, Case{4100, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + " wide, " + std::to_string(c.gap) + " rows apart");
        const std::uint32_t h = c.gap + 2;
        std::vector<std::uint8_t> px(std::size_t{c.w} * h * 4);
        std::mt19937 rng(c.w + c.gap);
        auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * c.w + x) * 4]; };
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                std::uint8_t* p = at(x, y);
                for (int k = 0; k < 4; ++k) {
                    const std::uint8_t a = static_cast<std::uint8_t>(rng() % 4 * 85);
                    if (y == 1 || y == h - 1)
                        p[k] = k == 3 ? 255 : a;  // A; row h - 1 is set from row 1 below
                    else if (y == h - 2)
                        p[k] = k == 3 ? 255 : static_cast<std::uint8_t>(at(x, 1)[k] + rng() % 2);
                    else
                        p[k] = static_cast<std::uint8_t>(rng());
                }
            }
        std::memcpy(at(0, h - 1), at(0, 1), std::size_t{c.w} * 4);
        auto png = platform::encode_png(px, c.w, h, {.threads = 1});
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_TRUE(decode(*png).rgba == px);
        const auto types = filter_types(*png, c.w, h);
        ASSERT_EQ(types.size(), h);
        EXPECT_EQ(types[1], 0) << "A under noise: None";
        EXPECT_EQ(types[h - 1], c.expected) << "A again";
    }
}

TEST(PngEncoder, RowsWithDifferentFiltersJoinAcrossStrips) {
    // The four filter cases stacked many times, so that strips start on rows of every kind and
    // each strip re-filters rows another strip also sees as "the row above".
    const std::uint32_t w = 317;
    std::vector<std::uint8_t> px;
    for (unsigned seed = 0; seed < 40; ++seed) {
        const auto part = one_row_per_filter(w, seed);
        px.insert(px.end(), part.begin(), part.end());
    }
    const std::uint32_t h = kFilterRows * 40;
    for (unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        auto png = platform::encode_png(px, w, h, {.threads = threads});
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_TRUE(decode(*png).rgba == px);
        const auto types = filter_types(*png, w, h);
        ASSERT_EQ(types.size(), h);
        for (std::uint32_t y = 1; y < h; y += kFilterRows)
            EXPECT_EQ((std::vector<int>{types[y], types[y + 2], types[y + 4], types[y + 6], types[y + 8]}),
                      (std::vector<int>{0, 1, 2, 4, 3}))
                << "rows from " << y;
    }
}

TEST(PngEncoder, OnePixelWideAndRepeatedRows) {
    // One pixel a row: no left neighbour anywhere. Repeated rows take Up's shortcut.
    struct Case {
        std::uint32_t w, h;
        Fill fill;
    };
    for (const auto& c :
         {Case{1, 1, Fill::noise}, Case{1, 2, Fill::flat}, Case{1, 3000, Fill::noise},
          Case{1, 3000, Fill::text_like}, Case{2, 5000, Fill::gradient}, Case{640, 900, Fill::flat}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto px = make_image(c.w, c.h, c.fill, c.h);
        auto png = platform::encode_png(px, c.w, c.h, {.threads = 4});
        ASSERT_TRUE(png.ok()) << png.error_text();
        EXPECT_TRUE(decode(*png).rgba == px);
        const auto types = filter_types(*png, c.w, c.h);
        ASSERT_EQ(types.size(), c.h);
        if (c.fill == Fill::flat) {
            for (std::uint32_t y = 1; y < c.h; ++y) ASSERT_EQ(types[y], 2) << y;
        }
    }
}

TEST(PngEncoder, StripEndsAtEveryBitOffsetJoin) {
    // Where a strip's stream ends inside its last byte decides the shift at which the next strip's
    // bits are put. Images of many heights end their strips at many offsets.
    for (std::uint32_t h = 600; h < 720; h += 7) {
        const auto px = make_image(513, h, Fill::text_like, h);
        for (int level : {0, 1, 7}) {
            auto png = platform::encode_png(px, 513, h, {.level = level, .threads = 5});
            ASSERT_TRUE(png.ok()) << png.error_text();
            int idats = 0;
            const std::size_t filtered = (513 * 4 + 1) * std::size_t{h};
            ASSERT_EQ(inflate_idat(*png, filtered, &idats), static_cast<long>(filtered)) << h << " " << level;
            ASSERT_TRUE(decode(*png).rgba == px) << h << " " << level;
        }
    }
}

TEST(PngEncoder, StripsWithStoredBlocksJoinOnAByte) {
    // Bands of noise (which the deflater keeps as stored blocks, whose bytes must stay on byte
    // boundaries) after bands of text (whose coded blocks end anywhere in a byte).
    for (std::uint32_t h = 600; h < 700; h += 11) {
        const auto text = make_image(513, h, Fill::text_like, h);
        const auto noise = make_image(513, h, Fill::noise, h + 1);
        std::vector<std::uint8_t> px(text.size());
        const std::size_t row = 513 * 4;
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(&px[y * row], &((y / 50) % 2 ? noise : text)[y * row], row);
        for (int level : {1, 7}) {
            auto png = platform::encode_png(px, 513, h, {.level = level, .threads = 5});
            ASSERT_TRUE(png.ok()) << png.error_text();
            int idats = 0;
            const std::size_t filtered = (row + 1) * std::size_t{h};
            ASSERT_EQ(inflate_idat(*png, filtered, &idats), static_cast<long>(filtered)) << h << " " << level;
            ASSERT_TRUE(decode(*png).rgba == px) << h << " " << level;
        }
    }
}

TEST(PngEncoder, BuffersAndSizesItRefuses) {
    const std::vector<std::uint8_t> four(4, 0);
    struct Case {
        std::uint32_t w, h;
        std::size_t bytes;
        int level;
        const char* text;
    };
    const Case cases[] = {
        {0, 5, 0, 4, "image width or height is zero"},
        {5, 0, 0, 4, "image width or height is zero"},
        {2, 1, 4, 4, "pixel buffer smaller than width x height x 4"},
        {0x80000000u, 1, 4, 4, "image dimensions too large for PNG"},
        {1, 1, 4, 13, "invalid compression level"},
        {1, 1, 4, -1, "invalid compression level"},
    };
    for (const auto& c : cases) {
        auto png = platform::encode_png(std::span(four.data(), c.bytes), c.w, c.h, {.level = c.level});
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error_text(), c.text);
    }
}

// A raw deflate stream from zlib, the input cut in `pieces` with `flush` between them.
std::vector<std::uint8_t> zlib_raw(const std::vector<std::uint8_t>& in, int level, int strategy, int pieces,
                                   int flush) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, in.size()) + 64 * static_cast<std::size_t>(pieces));
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (int i = 0; i < pieces; ++i) {
        const std::size_t from = in.size() * i / pieces, to = in.size() * (i + 1) / pieces;
        z.next_in = const_cast<Bytef*>(in.data() + from);
        z.avail_in = static_cast<uInt>(to - from);
        EXPECT_EQ(deflate(&z, i + 1 == pieces ? Z_FINISH : flush), i + 1 == pieces ? Z_STREAM_END : Z_OK);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own reading of where the final block starts and where the stream ends, in bits.
std::pair<std::size_t, std::size_t> zlib_final_block(const std::vector<std::uint8_t>& raw) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    std::vector<std::uint8_t> sink(1 << 16);
    std::size_t header = 0, end = 0;
    for (int s = Z_OK; s == Z_OK;) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        s = inflate(&z, Z_BLOCK);
        // After a block's end (128), at the next header or, once the final block (64) has ended, the end.
        if ((s == Z_OK || s == Z_STREAM_END) && (z.data_type & 128)) {
            const std::size_t bit = (raw.size() - z.avail_in) * 8 - (z.data_type & 7);
            if (z.data_type & 64)
                end = bit;
            else
                header = bit;
        }
        if (s == Z_STREAM_END && end == 0) end = (raw.size() - z.avail_in) * 8;
    }
    inflateEnd(&z);
    return {header, end};
}

TEST(DeflateEnd, FindsTheFinalBlockOfStreamsFromAnotherEncoder) {
    // Stored, fixed-code and dynamic-code blocks, one or many (a flush between pieces ends a block).
    struct Case {
        const char* what;
        int level, strategy, pieces, flush;
        Fill fill;
    };
    const Case cases[] = {
        {"stored", 0, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH, Fill::noise},
        {"stored, many", 0, Z_DEFAULT_STRATEGY, 5, Z_FULL_FLUSH, Fill::text_like},
        {"fixed codes", 6, Z_FIXED, 1, Z_NO_FLUSH, Fill::gradient},
        {"fixed codes, many", 6, Z_FIXED, 7, Z_BLOCK, Fill::text_like},
        {"dynamic codes", 9, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH, Fill::gradient},
        {"dynamic codes, many", 6, Z_DEFAULT_STRATEGY, 9, Z_BLOCK, Fill::text_like},
        {"literals only", 6, Z_HUFFMAN_ONLY, 3, Z_SYNC_FLUSH, Fill::gradient},
        {"runs only", 6, Z_RLE, 4, Z_PARTIAL_FLUSH, Fill::flat},
        {"incompressible", 9, Z_DEFAULT_STRATEGY, 2, Z_BLOCK, Fill::noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto data = make_image(300, 200, c.fill, 3);
        const auto raw = zlib_raw(data, c.level, c.strategy, c.pieces, c.flush);
        const auto end = platform::find_deflate_end(raw);
        ASSERT_TRUE(end.has_value());
        const auto [header, stop] = zlib_final_block(raw);
        EXPECT_EQ(end->final_header_bit, header);
        EXPECT_EQ(end->end_bit, stop);
    }
    // An empty stream is one final block with only its end code.
    const auto empty = zlib_raw({}, 6, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH);
    const auto end = platform::find_deflate_end(empty);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->final_header_bit, 0u);
}

TEST(DeflateEnd, RefusesBrokenStreams) {
    const auto data = make_image(200, 100, Fill::text_like, 9);
    const auto dynamic = zlib_raw(data, 6, Z_DEFAULT_STRATEGY, 3, Z_BLOCK);
    const auto stored = zlib_raw(data, 0, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH);
    auto cut = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    auto stored_bad_length = stored;
    stored_bad_length[3] ^= 1;  // NLEN no longer the complement of LEN
    const std::vector<std::uint8_t> type_three = {0x07, 0x00};
    const std::vector<std::uint8_t> no_final = {
        0x02, 0x00};  // a fixed-code block with only its end code, not final
    // A final dynamic-code block whose 19 code-length codes are all one bit long: no prefix code.
    std::vector<std::uint8_t> oversubscribed(16, 0);
    std::size_t bit = 0;
    auto put = [&](unsigned value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++bit)
            oversubscribed[bit / 8] |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bit % 8));
    };
    put(1, 1), put(2, 2), put(0, 5), put(0, 5), put(15, 4);
    for (int i = 0; i < 19; ++i) put(1, 3);
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"nothing", {}},
        {"cut in its last block", cut(dynamic, dynamic.size() - 3)},
        {"cut in an earlier block", cut(dynamic, dynamic.size() / 3)},
        {"cut in a stored block", cut(stored, stored.size() / 2)},
        {"stored length and complement differ", stored_bad_length},
        {"block type 3", type_three},
        {"no final block", no_final},
        {"code lengths that no code has", oversubscribed},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(platform::find_deflate_end(bytes).has_value()) << what;
}

}  // namespace
}  // namespace brivel::testing
