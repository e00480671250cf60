/*
 * Fills the buffer from getrandom, looping because a call may return fewer bytes than asked or be
 * interrupted.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/fault.h"

namespace base {

void random_bytes(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
        if (n < 0) {
            // An interrupted call is retried; any other error is a fault.
            if (errno == EINTR) continue;
            fault(std::string("the system's random source failed: ") +
                  std::generic_category().message(errno));
        }
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace base
