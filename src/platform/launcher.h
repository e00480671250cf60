// Opens an address with the system's default handler through a short-lived launcher process.
#pragma once
#include <string>

#include "platform/base_names.h"

namespace brivel::platform {

// The system's own launcher program (launcher_<os>.cpp).
extern const char* const default_launcher_program;

class Launcher {
  public:
    explicit Launcher(std::string program = default_launcher_program) : m_program(std::move(program)) {}

    // Runs the launcher with the address as one argument, no standard input or output, and waits
    // for the launcher only. Exit code 0 is success.
    Result<void> open_url(const std::string& address) const;
    const std::string& program() const { return m_program; }

  private:
    std::string m_program;
};

}  // namespace brivel::platform
