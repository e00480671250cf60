// Window operations. From the main thread they are performed at once; from any other thread they
// are queued to the main thread in issue order and not awaited (post_to_event_loop), except the
// visibility query, which waits for the main thread's answer.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/invoke.h"

namespace shell {

class WindowHandle {
  public:
    WindowHandle(Shell& shell, std::string label) : m_shell(&shell), m_label(std::move(label)) {}
    const std::string& label() const { return m_label; }
    Shell& shell() const { return *m_shell; }

  private:
    Shell* m_shell;
    std::string m_label;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The web view registered under this label and the window that hosts it, when that window hosts
// only web views carrying its own label.
std::optional<WindowHandle> get_webview_window(AppHandle app, std::string_view webview_label);

Result<void> show_window(const WindowHandle& window);
Result<void> hide_window(const WindowHandle& window);
Result<void> focus_window(const WindowHandle& window);
Result<void> minimize_window(const WindowHandle& window);
Result<void> unminimize_window(const WindowHandle& window);
Result<void> set_window_fullscreen(const WindowHandle& window, bool on);
// Inner (client) size in physical pixels.
Result<void> set_window_size(const WindowHandle& window, PhysicalSize size);
Result<bool> is_window_visible(const WindowHandle& window);

}  // namespace shell
