/*
 * Builds version-4 UUIDs by stamping the version and variant bits over 16 random bytes, and writes
 * a UUID as hex text.
 */
#include "platform/uuid.h"

#include "platform/base_names.h"

namespace brivel::platform {

Uuid uuid_v4_from_bytes(std::array<std::uint8_t, 16> bytes) {
    // Byte 6 keeps its low nibble and gets 4 as its high nibble; byte 8 keeps its low six bits and
    // gets 10 as its top two.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid{bytes};
}

Uuid new_uuid_v4() {
    std::array<std::uint8_t, 16> raw{};
    random_bytes(raw);
    return uuid_v4_from_bytes(raw);
}

std::string format_uuid(const Uuid& uuid) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which gives 8-4-4-4-12 digits; each byte writes
        // its high nibble first.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[uuid.bytes[i] >> 4];
        out += hex[uuid.bytes[i] & 15];
    }
    return out;
}

}  // namespace brivel::platform
