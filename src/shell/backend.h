// What a toolkit backend (gtk/, or a fake in tests) gives the backend-neutral shell.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "shell/base_names.h"
#include "shell/shortcut.h"
#include "shell/tray.h"

namespace shell {

class Backend {
  public:
    virtual ~Backend() = default;

    // Queues fn on the main thread's loop; false once the loop is gone.
    virtual bool post_to_main(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;

    // Main thread only. A label whose window has gone is ignored.
    virtual void show(const std::string& label) = 0;
    virtual void hide(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;
    virtual void minimize(const std::string& label) = 0;
    virtual void unminimize(const std::string& label) = 0;
    virtual void set_fullscreen(const std::string& label, bool on) = 0;
    virtual void set_inner_size_physical(const std::string& label, std::uint32_t width,
                                         std::uint32_t height) = 0;
    virtual bool is_visible(const std::string& label) = 0;

    // Main thread only: runs the page callback `callback_id` in that web view with `data`
    // handed over as a value, never spliced into script text. `data` is the backend's to take
    // apart: an event's payload may be megabytes.
    virtual void deliver_callback(const std::string& webview_label, std::uint64_t callback_id, Json data) = 0;

    // Main thread only.
    virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
    virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
    virtual Result<void> build_tray_icon(TrayBuilder builder) = 0;

    // Asks the loop to end the process with this exit code; false when it cannot be queued.
    virtual bool request_exit(int code) = 0;
    virtual void release_app_resources() = 0;
};

}  // namespace shell
