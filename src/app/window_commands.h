// The toolbar window's commands, and the helpers the shortcut, tray and capture share.
#pragma once
#include <optional>

#include "platform/base_names.h"
#include "shell/window.h"

namespace brivel::app {

inline constexpr std::string_view main_window_label = "main";

// The window labelled "main" with its web view, or nothing.
std::optional<shell::WindowHandle> find_main_window(shell::AppHandle app);

// Opens dashboard_url in the default browser and waits for the launcher.
Result<void> open_dashboard_page(shell::AppHandle app);

// What a run of window requests does after a failed one: the commands stop there and answer with
// its error; the shortcut and tray handlers, which show nobody an error, make the later requests
// all the same.
enum class AfterFailure { stop, go_on };

// Shows the window, then focuses it; the first error, if any.
Result<void> bring_forward(const shell::WindowHandle& window, AfterFailure after_failure);

// Hides the window when it is visible; otherwise, or when the query fails, brings it forward.
Result<void> toggle_visibility(const shell::WindowHandle& window, AfterFailure after_failure);

}  // namespace brivel::app
