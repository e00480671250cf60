#include "shell/async_runtime.h"

#include <atomic>
#include <thread>

namespace shell {

namespace {
std::atomic<AsyncRuntime*> g_runtime{nullptr};
}

AsyncRuntime::AsyncRuntime() {
    unsigned n = std::thread::hardware_concurrency();
    m_base = n == 0 ? 1 : n;
}

AsyncRuntime& get_async_runtime() {
    static AsyncRuntime* runtime = [] {
        auto* r = new AsyncRuntime();  // lives until the process ends
        g_runtime.store(r);
        return r;
    }();
    return *runtime;
}

bool async_runtime_exists() {
    return g_runtime.load() != nullptr;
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
