#include "shell/async_runtime.h"

#include <thread>

namespace shell {

AsyncRuntime::AsyncRuntime() {
    unsigned n = std::thread::hardware_concurrency();
    m_base = n == 0 ? 1 : n;
}

AsyncRuntime& get_async_runtime() {
    static AsyncRuntime* runtime = new AsyncRuntime();  // lives until the process ends
    return *runtime;
}

void AsyncRuntime::spawn(Task task) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(task));
    // Grow while every worker is busy, so one blocking task never holds up another.
    if (m_idle < m_queue.size() && m_threads < max_threads) {
        ++m_threads;
        std::thread([this] { worker(); }).detach();
    }
    lock.unlock();
    m_wake.notify_one();
}

void AsyncRuntime::worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        // Workers beyond the base count leave after a quiet spell.
        bool got = m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return !m_queue.empty(); });
        --m_idle;
        if (!got) {
            if (m_threads > m_base) {
                --m_threads;
                return;
            }
            continue;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();  // an exception escaping here is a fault (terminate handler)
        lock.lock();
    }
}

void spawn_command_task(AsyncRuntime::Task task) {
    get_async_runtime().spawn(std::move(task));
}

}  // namespace shell
