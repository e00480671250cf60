// The strict decoder's answers and the encoder's round trip.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/base_names.h"

namespace brivel::testing {
namespace {

// Since expected results are passed as const char*, a decoded value in the table cannot contain a
// zero byte.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

struct DecodeCase {
    std::string input;
    // Exactly one of decoded and fault is set; fault is the full expected error text.
    const char* decoded;  // nullptr: a fault
    const char* fault;
};

TEST(Base64Decode, Table) {
    // Input must be padded to a multiple of four: a length of 1 modulo 4 reports the length, 2 or
    // 3 report padding. Symbol 61 is "=", named wherever it may not stand. In "QR==", "QUJ=" and
    // "QUK=" the last symbol carries nonzero bits beyond the final byte, which canonical input
    // must leave zero, while "QUE=" leaves them zero and decodes.
    const DecodeCase cases[] = {
        // Lengths 0 to 8.
        {"", "", nullptr},
        {"Q", nullptr, "Invalid input length: 1"},
        {"QQ", nullptr, "Invalid padding"},
        {"QUI", nullptr, "Invalid padding"},
        {"QUJD", "ABC", nullptr},
        {"QUJDQ", nullptr, "Invalid input length: 5"},
        {"QUJDQQ", nullptr, "Invalid padding"},
        {"QUJDQUI", nullptr, "Invalid padding"},
        {"QUJDQUJD", "ABCABC", nullptr},
        // Canonical padding.
        {"QQ==", "A", nullptr},
        {"QUI=", "AB", nullptr},
        {"QUJDQQ==", "ABCA", nullptr},
        {"QQ=", nullptr, "Invalid padding"},
        {"QUI==", nullptr, "Invalid symbol 61, offset 3."},
        {"QQ===", nullptr, "Invalid symbol 61, offset 2."},
        {"QQ====", nullptr, "Invalid symbol 61, offset 2."},
        {"====", nullptr, "Invalid symbol 61, offset 0."},
        {"=", nullptr, "Invalid symbol 61, offset 0."},
        {"Q===", nullptr, "Invalid symbol 61, offset 1."},
        {"Q=", nullptr, "Invalid symbol 61, offset 1."},
        {"QQ=Q", nullptr, "Invalid symbol 61, offset 2."},
        {"QQ=\n", nullptr, "Invalid symbol 61, offset 2."},
        {"QUJD=", nullptr, "Invalid symbol 61, offset 4."},
        {"QQ==QUJD", nullptr, "Invalid symbol 61, offset 2."},
        {"QUJDQQ==QUJD", nullptr, "Invalid symbol 61, offset 6."},
        // Trailing bits.
        {"QR==", nullptr, "Invalid last symbol 82, offset 1."},
        {"QUJ=", nullptr, "Invalid last symbol 74, offset 2."},
        {"QUK=", nullptr, "Invalid last symbol 75, offset 2."},
        {"QUE=", "AA", nullptr},
        {"QUJDQR==", nullptr, "Invalid last symbol 82, offset 5."},
        // Outside the alphabet.
        {"QUJD\n", nullptr, "Invalid symbol 10, offset 4."},
        {"QU JD", nullptr, "Invalid symbol 32, offset 2."},
        {"QUJD\r\n", nullptr, "Invalid symbol 13, offset 4."},
        {"QU-D", nullptr, "Invalid symbol 45, offset 2."},
        {"QU_D", nullptr, "Invalid symbol 95, offset 2."},
        {std::string("QU\0D", 4), nullptr, "Invalid symbol 0, offset 2."},
        {"QUJ\xC3", nullptr, "Invalid symbol 195, offset 3."},
        {"data:image/png;base64,iVBORw0KGgo=", nullptr, "Invalid symbol 58, offset 4."},
        // A stray last character after whole groups is named before earlier faults.
        {"Q=JD\n", nullptr, "Invalid symbol 10, offset 4."},
        {"Q\nJD=", nullptr, "Invalid symbol 10, offset 1."},
        {"Q=JDQ", nullptr, "Invalid symbol 61, offset 1."},
        // The earliest fault wins.
        {"Q.JD.UJD", nullptr, "Invalid symbol 46, offset 1."},
        {"QUJD QR==", nullptr, "Invalid symbol 32, offset 4."},
        {"+/+/", "\xfb\xff\xbf", nullptr},
    };
    for (const auto& c : cases) {
        // The result either holds the bytes or carries error text, which is compared exactly.
        auto r = base64_decode(c.input);
        if (c.decoded) {
            // The input and error text are streamed so a failure names the case.
            ASSERT_TRUE(r.ok()) << c.input << ": " << r.error_text();
            EXPECT_EQ(*r, bytes_of(c.decoded)) << c.input;
        } else {
            ASSERT_FALSE(r.ok()) << c.input;
            EXPECT_EQ(r.error_text(), c.fault) << c.input;
        }
    }
}

TEST(Base64Encode, KnownTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    // Output is always padded to whole four-character groups, so "f" ends in "==" and "fo" in "=".
    for (auto [plain, encoded] : cases) EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
}

TEST(Base64, RoundTripEveryLengthAndByte) {
    // The fixed seed makes the random data the same on every run.
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 300; ++n) {
        std::vector<std::uint8_t> data(n);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const std::string text = base64_encode(data);
        // Every started group of three bytes yields four characters: n = 4 gives (4 + 2) / 3 * 4 =
        // 8.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        auto back = base64_decode(text);
        ASSERT_TRUE(back.ok()) << n << ": " << back.error_text();
        EXPECT_EQ(*back, data) << n;
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    // One buffer holding each of the 256 byte values must survive the round trip.
    EXPECT_EQ(*base64_decode(base64_encode(all)), all);
}

}  // namespace
}  // namespace brivel::testing
