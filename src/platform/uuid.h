// Random (version 4) UUIDs from the system's secure random source.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace brivel::platform {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
};

// 16 bytes from the random source with the version nibble 4 and the variant bits 10. A random source
// that keeps failing is a fault.
Uuid new_uuid_v4();

// Sets the version and variant bits of 16 given bytes (what new_uuid_v4 does to its random bytes).
Uuid uuid_v4_from_bytes(std::array<std::uint8_t, 16> bytes);

// 36 characters: lower-case hex in groups of 8-4-4-4-12.
std::string format_uuid(const Uuid& uuid);

}  // namespace brivel::platform
