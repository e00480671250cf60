#include "base/thread.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "base/fault.h"

namespace base {

namespace {
DWORD WINAPI run_body(LPVOID arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return 0;
}
}  // namespace

struct Thread::State {
    HANDLE handle;
};

Thread::Thread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&&) noexcept = default;
Thread::~Thread() {
    if (m_state) fault("a thread was dropped without being joined");
}

Result<Thread> spawn_thread(std::size_t stack_size, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The size reserves the stack, as the POSIX side's does; without the flag it would only be the
    // first commit.
    HANDLE handle =
        CreateThread(nullptr, stack_size, run_body, owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!handle) return Error{std::system_category().message(static_cast<int>(GetLastError()))};
    (void)owned.release();  // the thread deletes it when the body returns
    return Thread(std::make_unique<Thread::State>(Thread::State{handle}));
}

void join_thread(Thread thread) {
    WaitForSingleObject(thread.m_state->handle, INFINITE);
    CloseHandle(thread.m_state->handle);
    thread.m_state.reset();
}

}  // namespace base
