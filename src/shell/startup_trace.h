// Start-up timestamps for the benchmark. Off until the application opens a trace file: then each
// mark appends "<milliseconds since the epoch> <what>" to it. Nothing is written by default.
#pragma once
#include <string_view>

namespace shell {

// Opens the trace at `path` for appending; null or empty leaves it off. Called once, before any
// mark and before other threads start.
void open_startup_trace(const char* path);
bool startup_trace_on();
void startup_mark(std::string_view what);
// The process's own start (exec) as the kernel recorded it, marked once.
void startup_mark_process_start();

}  // namespace shell
