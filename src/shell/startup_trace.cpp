#include "shell/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace shell {

namespace {

std::atomic<std::FILE*> g_trace_file{nullptr};

std::FILE* trace_file() {
    return g_trace_file.load(std::memory_order_acquire);
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void write(double at_ms, std::string_view what) {
    static std::mutex mutex;
    std::FILE* file = trace_file();
    if (!file) return;
    std::lock_guard lock(mutex);
    std::fprintf(file, "%.1f %.*s\n", at_ms, static_cast<int>(what.size()), what.data());
    std::fflush(file);
}

}  // namespace

void open_startup_trace(const char* path) {
    if (path && *path && !trace_file()) g_trace_file.store(std::fopen(path, "a"), std::memory_order_release);
}

bool startup_trace_on() {
    return trace_file() != nullptr;
}

void startup_mark(std::string_view what) {
    if (trace_file()) write(now_ms(), what);
}

void startup_mark_process_start() {
    if (!trace_file()) return;
    // Field 22 of /proc/self/stat is the start in clock ticks after boot.
    std::ifstream stat_file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    auto paren = stat.rfind(')');
    if (paren == std::string::npos) return;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) ticks = std::stoull(field);
    // The tick count runs on the boot-time clock: the process's age, taken off the wall clock now.
    timespec boot_now{};
    clock_gettime(CLOCK_BOOTTIME, &boot_now);
    double age_ms = (static_cast<double>(boot_now.tv_sec) + boot_now.tv_nsec / 1e9 -
                     static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))) *
                    1000;
    if (!ticks || age_ms < 0) return;
    double start_ms = now_ms() - age_ms;
    write(start_ms, "process start");
}

}  // namespace shell
