// A fault is never caught: its message goes to stderr and the process aborts at once.
#pragma once
#include <string_view>

namespace base {

[[noreturn]] void fault(std::string_view message);

// Routes uncaught exceptions on any thread through fault().
void install_fault_handler();

}  // namespace base
