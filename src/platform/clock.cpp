/*
 * Splits a nanosecond time point into calendar day and time of day, prints them, then appends the
 * shortest exact fraction and the offset; utc_now_rfc3339 feeds it the system clock.
 */
#include "platform/clock.h"

#include <cstdio>

namespace brivel::platform {

std::string format_rfc3339_utc(UtcNanos time) {
    using namespace std::chrono;
    // floor, not a cast, so a time before 1970 still gets its own day and a non-negative time of
    // day.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> tod{time - day};
    const long long nanos = tod.subseconds().count();

    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                          static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                          static_cast<unsigned>(ymd.day()), static_cast<long long>(tod.hours().count()),
                          static_cast<long long>(tod.minutes().count()),
                          static_cast<long long>(tod.seconds().count()));
    if (nanos != 0) {
        // For example, 120000000 ns gives .120 and 1500000 ns gives .001500.
        if (nanos % 1000000 == 0)
            n += std::snprintf(buf + n, sizeof buf - n, ".%03lld", nanos / 1000000);
        else if (nanos % 1000 == 0)
            n += std::snprintf(buf + n, sizeof buf - n, ".%06lld", nanos / 1000);
        else
            n += std::snprintf(buf + n, sizeof buf - n, ".%09lld", nanos);
    }
    std::snprintf(buf + n, sizeof buf - n, "+00:00");
    return buf;
}

std::string utc_now_rfc3339() {
    return format_rfc3339_utc(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

}  // namespace brivel::platform
