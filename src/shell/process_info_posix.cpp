/*
 * Reports the process id and the process's age on Linux. The age is the boot-time clock's reading
 * minus the process's start time, which comes from /proc/self/stat in clock ticks.
 */
#include "shell/process_info.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace shell {

unsigned long current_process_id() {
    return static_cast<unsigned long>(::getpid());
}

std::optional<double> process_age_ms() {
    // Field 22 of /proc/self/stat is the start in clock ticks after boot.
    std::ifstream stat_file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name in field 2 sits in parentheses and may itself contain ')', so the last one
    // marks its end.
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) return std::nullopt;
    // Skipping ") " leaves the text starting at field 3, hence the count from 3.
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) ticks = std::stoull(field);
    // The tick count runs on the boot-time clock.
    timespec boot_now{};
    clock_gettime(CLOCK_BOOTTIME, &boot_now);
    // Ticks become seconds through the kernel's tick rate: with the clock at 100 s, 5000 ticks at
    // 100 Hz is 50 s, so the age is 50000 ms.
    double age_ms = (static_cast<double>(boot_now.tv_sec) + boot_now.tv_nsec / 1e9 -
                     static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))) *
                    1000;
    // No start field found, or a start later than now, gives nothing.
    if (!ticks || age_ms < 0) return std::nullopt;
    return age_ms;
}

}  // namespace shell
