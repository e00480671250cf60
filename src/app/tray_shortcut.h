// Ctrl+Shift+X, the tray menu and the tray icon that carries it.
#pragma once
#include <string>
#include <string_view>

#include "platform/base_names.h"
#include "shell/shortcut.h"
#include "shell/tray.h"

namespace brivel::app {

// The tooltip of both tray icons: the one the configuration declares and the one with the menu.
inline constexpr std::string_view tray_tooltip = "Brivel - grab.tag.keep";

shell::Shortcut capture_shortcut();

// Once, on the main thread, at the loop's ready event after the windows exist.
Result<void> setup_tray_and_shortcut(shell::AppHandle app);

void handle_capture_hotkey(shell::AppHandle app, const shell::Shortcut& shortcut, shell::ShortcutState state);
void handle_tray_menu(shell::AppHandle app, const std::string& item_id);
void handle_tray_click(shell::AppHandle app, const shell::TrayEvent& event);

}  // namespace brivel::app
