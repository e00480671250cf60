// Opens an address with the system's default handler through a short-lived launcher process.
#pragma once
#include <string>
#include <vector>

#include "platform/base_names.h"

namespace brivel::platform {

// The system's own launcher program (launcher_<os>.cpp).
extern const char* const default_launcher_program;

class Launcher {
  public:
    // `withheld`: environment variables the launcher is not given (the ones this process set for
    // itself).
    explicit Launcher(std::string program = default_launcher_program, std::vector<std::string> withheld = {})
        : m_program(std::move(program)), m_withheld(std::move(withheld)) {}

    // Runs the launcher with the address as one argument, no standard input or output, and this
    // process's environment less the withheld variables; waits for the launcher only. Exit code 0
    // is success.
    Result<void> open_url(const std::string& address) const;
    const std::string& program() const { return m_program; }

  private:
    std::string m_program;
    std::vector<std::string> m_withheld;
};

}  // namespace brivel::platform
