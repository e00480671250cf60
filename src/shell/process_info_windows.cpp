/*
 * Reports the process id and the process's age on Windows, from the creation time and the current
 * system time.
 */
#include "shell/process_info.h"

#include <windows.h>

#include <cstdint>

namespace shell {

unsigned long current_process_id() {
    return GetCurrentProcessId();
}

std::optional<double> process_age_ms() {
    // Both in 100 ns units since 1601, UTC.
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
    GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    if (ticks(now) < ticks(created)) return std::nullopt;
    // Units of 100 ns become milliseconds by dividing by 10^4: a difference of 25,000,000 units is
    // 2500 ms.
    return static_cast<double>(ticks(now) - ticks(created)) / 1e4;
}

}  // namespace shell
