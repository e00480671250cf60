/*
 * Ends the process on an unrecoverable condition: one line goes to stderr, then abort.
 * install_fault_handler routes std::terminate here, printing an uncaught exception's what() text.
 */
#include "base/fault.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace base {

void fault(std::string_view message) {
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

namespace {
[[noreturn]] void on_terminate() {
    // With no exception in flight, as on a direct std::terminate call, the generic line is written
    // instead.
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            fault(ex.what());
        } catch (...) {
            fault("fault: unknown exception");
        }
    }
    fault("fault: terminate called");
}
}  // namespace

void install_fault_handler() {
    std::set_terminate(on_terminate);
}

}  // namespace base
