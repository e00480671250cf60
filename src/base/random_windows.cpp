#include "base/random.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/fault.h"

namespace base {

void random_bytes(std::span<std::uint8_t> out) {
    // BCryptGenRandom counts in ULONG: a larger span goes in pieces.
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t got = 0; got < out.size();) {
        const auto n = static_cast<ULONG>(std::min(out.size() - got, piece));
        const NTSTATUS status =
            BCryptGenRandom(nullptr, out.data() + got, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
            fault(std::string("the system's random source failed: NTSTATUS ") + code);
        }
        got += n;
    }
}

}  // namespace base
