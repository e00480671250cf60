/*
 * Starts a pthread with a chosen stack size. The returned Thread must reach join_thread before it
 * is destroyed, or the destructor faults. The body moves to the heap and its pointer passes
 * through pthread_create's argument; the new thread owns it and deletes it after running.
 */
#include "base/thread.h"

#include <pthread.h>

#include <string>
#include <system_error>

#include "base/fault.h"

namespace base {

struct Thread::State {
    pthread_t thread;
};

Thread::Thread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;
Thread::~Thread() {
    if (m_state) fault("a thread was dropped without being joined");
}

Result<Thread> spawn_thread(std::size_t stack_size, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size the system rejects skips pthread_create and returns its error.
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
                std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
                (*run)();
                return nullptr;
            },
            owned.get());
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return Error{std::generic_category().message(rc)};
    (void)owned.release();  // the thread deletes it when the body returns
    return Thread(std::make_unique<Thread::State>(Thread::State{thread}));
}

void join_thread(Thread thread) {
    pthread_join(thread.m_state->thread, nullptr);
    // Emptied so the destructor, run as thread leaves scope, does not fault.
    thread.m_state.reset();
}

}  // namespace base
