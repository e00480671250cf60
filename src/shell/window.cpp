/*
 * Performs window operations by window label on the backend's main thread. run_window_op runs an
 * operation at once when the caller is already on the main thread, and otherwise posts it without
 * waiting. The visibility query posts too, but then blocks on a promise until the main thread
 * answers. get_webview_window asks the shell which window hosts a web view label and wraps that
 * window's label in a handle.
 */
#include "shell/window.h"

#include <future>
#include <memory>

#include "shell/shell.h"

namespace shell {

namespace {

// The one way window requests reach the main thread: at once there, queued from anywhere else.
Result<void> run_window_op(const WindowHandle& window, std::function<void(Backend&, const std::string&)> op) {
    Backend& backend = window.shell().backend();
    if (backend.on_main_thread()) {
        op(backend, window.label());
        // On the main thread, success means the operation has been performed; on the posted path
        // below, it only means the operation was queued.
        return success();
    }
    // The label is copied into the closure, so the handle need not outlive the call. The backend
    // is captured by reference, so the backend must outlive the queued operation. A failed post
    // means the event loop has ended.
    if (!backend.post_to_main([&backend, label = window.label(), op = std::move(op)] { op(backend, label); }))
        return Error{"failed to send the window request to the event loop: the loop has ended"};
    return success();
}

}  // namespace

std::optional<WindowHandle> get_webview_window(AppHandle app, std::string_view webview_label) {
    auto label = app.shell().window_of_webview(webview_label);
    if (!label) return std::nullopt;
    return WindowHandle(app.shell(), *label);
}

Result<void> show_window(const WindowHandle& w) {
    return run_window_op(w, [](Backend& b, const std::string& l) { b.show(l); });
}
Result<void> hide_window(const WindowHandle& w) {
    return run_window_op(w, [](Backend& b, const std::string& l) { b.hide(l); });
}
Result<void> focus_window(const WindowHandle& w) {
    return run_window_op(w, [](Backend& b, const std::string& l) { b.focus(l); });
}
Result<void> minimize_window(const WindowHandle& w) {
    return run_window_op(w, [](Backend& b, const std::string& l) { b.minimize(l); });
}
Result<void> unminimize_window(const WindowHandle& w) {
    return run_window_op(w, [](Backend& b, const std::string& l) { b.unminimize(l); });
}
Result<void> set_window_fullscreen(const WindowHandle& w, bool on) {
    return run_window_op(w, [on](Backend& b, const std::string& l) { b.set_fullscreen(l, on); });
}
Result<void> set_window_size(const WindowHandle& w, PhysicalSize size) {
    return run_window_op(w, [size](Backend& b, const std::string& l) {
        b.set_inner_size_physical(l, size.width, size.height);
    });
}

Result<bool> is_window_visible(const WindowHandle& w) {
    Backend& backend = w.shell().backend();
    if (backend.on_main_thread()) return backend.is_visible(w.label());
    // std::function needs a copyable callable and a promise is move-only, so the closure holds it
    // through a shared_ptr.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    if (!backend.post_to_main(
            [&backend, label = w.label(), answer] { answer->set_value(backend.is_visible(label)); }))
        return Error{"failed to send the window request to the event loop: the loop has ended"};
    // This blocks the calling thread until the main thread has run the query and set the value.
    return future.get();
}

}  // namespace shell
