// Threads with a stack size of the caller's choosing, which std::thread cannot give.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "base/result.h"

namespace base {

// A started thread. join_thread takes it; one dropped unjoined is a fault, as with std::thread.
class Thread {
  public:
    struct State;
    explicit Thread(std::unique_ptr<State> state);
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

  private:
    friend void join_thread(Thread thread);
    std::unique_ptr<State> m_state;
};

// Runs `body` on a new thread whose stack holds `stack_size` bytes; the system's error when the
// thread cannot be created.
Result<Thread> spawn_thread(std::size_t stack_size, std::function<void()> body);

// Returns when the thread's body has finished.
void join_thread(Thread thread);

}  // namespace base
