// The wall clock as RFC 3339 text in UTC.
#pragma once
#include <chrono>
#include <string>

namespace brivel::platform {

using UtcNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS" + fraction + "+00:00". The fraction is left out when zero, else 3, 6 or 9
// digits: the fewest of these that hold it exactly.
std::string format_rfc3339_utc(UtcNanos time);

// The system clock now, formatted as above.
std::string utc_now_rfc3339();

}  // namespace brivel::platform
