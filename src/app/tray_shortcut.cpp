/*
 * Registers the global capture shortcut and builds the tray icon with its menu, and holds the
 * handlers for both. The hotkey shows and focuses the main window and then tells the page to
 * capture. A tray click toggles the window, and the menu either opens the dashboard or quits.
 */
#include "app/tray_shortcut.h"

#include "app/window_commands.h"
#include "shell/events.h"
#include "shell/menu.h"
#include "shell/shell.h"

namespace brivel::app {

shell::Shortcut capture_shortcut() {
    return shell::Shortcut{shell::Shortcut::control | shell::Shortcut::shift, "X"};
}

Result<void> setup_tray_and_shortcut(shell::AppHandle app) {
    // Another program may hold the combination: the shortcut then never fires, and that is all.
    (void)shell::unregister_shortcut(app, capture_shortcut());
    (void)shell::register_shortcut(app, capture_shortcut());

    const auto quit = shell::new_menu_item("quit", "Quit Brivel", true, std::nullopt);
    const auto dashboard = shell::new_menu_item("dashboard", "Open Dashboard", true, std::nullopt);
    const auto separator = shell::new_separator_item();
    auto menu = shell::new_menu();
    // The menu order is dashboard, a separator, then quit.
    for (const auto* item : {&dashboard, &separator, &quit}) shell::append_menu_item(menu, *item);

    auto builder = shell::new_tray_builder(app);
    shell::set_tray_icon(builder, app.shell().context().default_window_icon);
    builder.menu = std::move(menu);
    builder.tooltip = std::string(tray_tooltip);
    builder.on_menu_event = handle_tray_menu;
    builder.on_tray_event = handle_tray_click;
    return shell::build_tray_icon(app, std::move(builder));
}

void handle_capture_hotkey(shell::AppHandle app, const shell::Shortcut& shortcut,
                           shell::ShortcutState state) {
    // Only the press fires, not the release, and the shortcut must match Ctrl+Shift+X both by
    // value and by id.
    if (state != shell::ShortcutState::pressed || !(shortcut == capture_shortcut()) ||
        shortcut.id() != capture_shortcut().id())
        return;
    // Without a main window no event is sent. With one, "hotkey-capture" goes out with a null
    // payload even when showing or focusing fails.
    auto window = find_main_window(app);
    if (!window) return;
    (void)bring_forward(*window, AfterFailure::go_on);
    (void)shell::emit_event(app, "hotkey-capture", Json(nullptr));
}

void handle_tray_menu(shell::AppHandle app, const std::string& item_id) {
    if (item_id == "dashboard") {
        (void)open_dashboard_page(app);
    } else if (item_id == "quit") {
        // If the exit cannot be posted to the event loop, resources are released here and the
        // process ends directly with code 0.
        if (!shell::post_to_event_loop_exit(app, 0)) {
            shell::release_app_resources(app);
            shell::exit_process(0);
        }
    }
}

void handle_tray_click(shell::AppHandle app, const shell::TrayEvent& event) {
    // Only a finished left click, meaning the button's release, toggles the window.
    if (event.kind != shell::TrayEvent::Kind::click || event.button != shell::TrayEvent::Button::left ||
        event.state != shell::TrayEvent::ButtonState::up)
        return;
    auto window = find_main_window(app);
    if (!window) return;
    (void)toggle_visibility(*window, AfterFailure::go_on);
}

}  // namespace brivel::app
