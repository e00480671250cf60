// The toolbar window's commands, and the two helpers the shortcut, tray and capture share.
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

}  // namespace brivel::app
