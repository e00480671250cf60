/*
 * Appends start-up marks to a trace file that is opened at most once. The FILE pointer is an
 * atomic global, so each mark checks it first, and nothing is written while it is null.
 */
#include "shell/startup_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "shell/process_info.h"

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

// The mutex keeps lines from concurrent marks whole. Each line is flushed at once, so it reaches
// the file even if the process ends abruptly.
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
    // A call after the trace is open changes nothing; if fopen fails, null is stored and tracing
    // stays off.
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
    // The process's age, taken off the wall clock now.
    auto age_ms = process_age_ms();
    if (!age_ms) return;
    // The mark is dated back: a process 250 ms old, marked at wall time T, is written at T - 250.
    write(now_ms() - *age_ms, "process start");
}

}  // namespace shell
