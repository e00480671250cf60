// Opens an address with the system's default handler through a short-lived launcher process.
#pragma once
#include <string>

#include "base/result.h"

namespace brivel::platform {

// Runs the launcher with the address as one argument, no standard input or output, and waits for
// the launcher only. Exit code 0 is success.
Result<void> open_url(const std::string& address);

// The launcher program; BRIVEL_LAUNCHER overrides it (tests use a failing one).
std::string launcher_program();

}  // namespace brivel::platform
