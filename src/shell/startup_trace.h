// Start-up timestamps for the benchmark. Off unless BRIVEL_STARTUP_TRACE names a file: then each
// mark appends "<milliseconds since the epoch> <what>" to it. Nothing is written by default.
#pragma once
#include <string_view>

namespace brivel::shell {

bool startup_trace_on();
void startup_mark(std::string_view what);
// The process's own start (exec) as the kernel recorded it, marked once.
void startup_mark_process_start();

}  // namespace brivel::shell
