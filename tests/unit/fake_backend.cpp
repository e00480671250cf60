/*
 * Runs posted work on a fake main thread that the constructor starts and that takes closures from
 * a mutex-guarded queue. post_to_main appends to the queue, run_on_main posts and then blocks on a
 * promise until its work has run, and drain uses that as a barrier. Recorded ops and delivered
 * callbacks are appended under the same mutex and read back as copies. run_loop stands in for the
 * event loop: it runs the post_ready work once on that thread and returns m_loop_exit_code.
 */
#include "fake_backend.h"

#include <future>
#include <utility>

namespace brivel::testing {

// m_main is declared last, so every other member exists before the thread enters loop().
FakeBackend::FakeBackend() : m_main([this] { loop(); }) {}

FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(m_mutex);
        // Setting the flag under the lock means loop cannot test its predicate and then sleep past
        // the wake-up.
        m_stop = true;
    }
    m_cv.notify_all();
    m_main.join();
}

bool FakeBackend::post_to_main(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    // The gone-loop check comes first, so it does not use up m_failing_posts; with m_failing_posts
    // = 2, the next two posts drop their work and return false, and the third is queued.
    if (m_loop_gone) return false;
    if (m_failing_posts > 0) {
        --m_failing_posts;
        return false;
    }
    m_queue.push_back(std::move(fn));
    m_cv.notify_all();
    return true;
}

void FakeBackend::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // Returns only when the queue is empty, so work posted before destruction still runs
        // before the join.
        if (m_queue.empty()) return;
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while fn runs, so fn may itself post, record or deliver without
        // deadlocking.
        lock.unlock();
        fn();
        lock.lock();
    }
}

void FakeBackend::run_on_main(std::function<void()> fn) {
    std::promise<void> done;
    // fn and done are captured by reference, which holds because this frame waits below until
    // set_value; calling this on the fake main thread would wait on itself.
    post_to_main([&] {
        fn();
        done.set_value();
    });
    done.get_future().get();
}

void FakeBackend::drain() {
    // The queue is first in, first out, so once this empty work runs, everything posted before it
    // has run.
    run_on_main([] {});
}

void FakeBackend::record(const std::string& op, const std::string& label) {
    std::lock_guard lock(m_mutex);
    // record("show", "main") stores "show main"; an empty label, as in record("loop", ""), stores
    // only "loop".
    m_ops.push_back(label.empty() ? op : op + " " + label);
}

std::vector<std::string> FakeBackend::ops() const {
    std::lock_guard lock(m_mutex);
    return m_ops;
}

void FakeBackend::deliver_callback(const std::string& webview, std::uint64_t callback, shell::Json data) {
    std::lock_guard lock(m_mutex);
    m_delivered.push_back({webview, callback, std::move(data)});
}

std::vector<FakeBackend::Delivered> FakeBackend::delivered() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

shell::Result<void> FakeBackend::build_tray_icon(shell::TrayBuilder builder) {
    record("build_tray_icon", builder.id);
    trays.push_back(std::move(builder));
    return shell::success();
}

shell::Result<void> FakeBackend::create_window(const shell::WindowEntry& entry) {
    record("create_window", entry.label);
    // Labels listed in m_window_failures fail with their text; the attempt is recorded either way.
    if (auto failure = m_window_failures.find(entry.label); failure != m_window_failures.end())
        return shell::Error{failure->second};
    return shell::success();
}

int FakeBackend::run_loop() {
    record("loop", "");
    // std::exchange empties m_ready, so a second run_loop runs nothing and only returns the code.
    if (m_ready) run_on_main(std::exchange(m_ready, nullptr));
    return m_loop_exit_code;
}

shell::ShellIdentity test_identity() {
    return {"brivel", "brivel", "brivel", "__BRIVEL_INTERNALS__", "__BRIVEL__", "main"};
}

FakeApp::FakeApp() {
    shell.attach_backend(backend);
    shell.window_created("main", {"main"});
    shell.window_created("overlay", {"overlay"});
    // Set directly, so "main" reads as visible without a "show" entry in ops.
    backend.m_visible["main"] = true;
}

}  // namespace brivel::testing
