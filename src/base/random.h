// The system's secure random source.
#pragma once
#include <cstdint>
#include <span>

namespace base {

// Fills the bytes from the system's source (random_<os>.cpp). A random source that keeps failing is a fault:
// there is no sound way on without it.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace base
