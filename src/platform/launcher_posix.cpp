/*
 * Starts the launcher program with posix_spawnp, giving it the address as its single argument,
 * standard streams on /dev/null and a filtered copy of this process's environment. It then waits
 * for that one process and turns its wait status into success or an error text.
 */
#include "platform/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base_names.h"

// The environment block that the launcher's environment is picked from.
extern char** environ;

namespace brivel::platform {

const char* const default_launcher_program = "xdg-open";

namespace {
// For example, a launcher killed by signal 9 gives "signal: 9", and one exiting with 3 gives "exit
// status: 3".
std::string status_text(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
    return "wait status: " + std::to_string(status);
}
}  // namespace

Result<void> Launcher::open_url(const std::string& address) const {
    // A local copy, because argv needs a non-const char* and this method is const.
    std::string program = m_program;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0, 1 and 2 open /dev/null in the child, so the launcher neither reads this
    // process's input nor writes to its output.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The argv array ends in nullptr as posix_spawnp requires; argv[0] is the program name.
    std::vector<char*> argv{program.data(), const_cast<char*>(address.c_str()), nullptr};
    std::vector<char*> env;
    // The array holds pointers into environ, not copies. Names are compared up to the first '=';
    // an entry without '=' is compared whole.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        if (std::find(m_withheld.begin(), m_withheld.end(), name) == m_withheld.end()) env.push_back(*entry);
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for a name without a slash and returns an error number instead of
    // setting errno.
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error{std::generic_category().message(rc)};
    int status = 0;
    // Retries only on EINTR; any other wait failure is reported with errno's text.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error{std::generic_category().message(errno)};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return success();
    // The command line in its quoted debug form.
    std::string line = Json(program).dump() + " " + Json(address).dump();
    return Error{"Launcher " + line + " failed with " + status_text(status)};
}

}  // namespace brivel::platform
