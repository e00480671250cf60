// Process-wide run time for command tasks: created on first use, tasks detached and never cancelled.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class AsyncRuntime {
  public:
    using Task = std::function<void()>;

    // Commands block their thread (network, the capture wait), so the pool keeps one worker per
    // logical processor and adds workers while every one is busy, up to this many.
    static constexpr std::size_t max_threads = 512;

    void spawn(Task task);

  private:
    friend AsyncRuntime& get_async_runtime();
    AsyncRuntime();
    void worker();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    std::size_t m_base = 1;
};

AsyncRuntime& get_async_runtime();

// Queues the task at once; nothing waits for it and nothing can cancel it.
void spawn_command_task(AsyncRuntime::Task task);

}  // namespace shell
