// The running process as the system knows it (process_info_<os>.cpp).
#pragma once
#include <optional>

namespace shell {

unsigned long current_process_id();

// Milliseconds since the process was started, as the system recorded its start; nothing when the
// system does not tell.
std::optional<double> process_age_ms();

}  // namespace shell
