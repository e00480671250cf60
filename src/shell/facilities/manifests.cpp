#include "shell/facilities/manifests.h"

#include <array>

namespace brivel::shell {

namespace {

using namespace std::string_view_literals;

constexpr std::array app{"app_hide"sv,
                         "app_show"sv,
                         "bundle_type"sv,
                         "default_window_icon"sv,
                         "fetch_data_store_identifiers"sv,
                         "identifier"sv,
                         "name"sv,
                         "register_listener"sv,
                         "remove_data_store"sv,
                         "remove_listener"sv,
                         "set_app_theme"sv,
                         "set_dock_visibility"sv,
                         "shell_version"sv,
                         "supports_multiple_windows"sv,
                         "version"sv};
constexpr std::array event{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr std::array image{"from_bytes"sv, "from_path"sv, "new"sv, "rgba"sv, "size"sv};
constexpr std::array menu{"append"sv,
                          "create_default"sv,
                          "get"sv,
                          "insert"sv,
                          "is_checked"sv,
                          "is_enabled"sv,
                          "items"sv,
                          "new"sv,
                          "popup"sv,
                          "prepend"sv,
                          "remove"sv,
                          "remove_at"sv,
                          "set_accelerator"sv,
                          "set_as_app_menu"sv,
                          "set_as_help_menu_for_nsapp"sv,
                          "set_as_window_menu"sv,
                          "set_as_windows_menu_for_nsapp"sv,
                          "set_checked"sv,
                          "set_enabled"sv,
                          "set_icon"sv,
                          "set_text"sv,
                          "text"sv};
constexpr std::array path{"basename"sv, "dirname"sv,   "extname"sv, "is_absolute"sv,
                          "join"sv,     "normalize"sv, "resolve"sv, "resolve_directory"sv};
constexpr std::array resources{"close"sv};
constexpr std::array tray{"get_by_id"sv,
                          "new"sv,
                          "remove_by_id"sv,
                          "set_icon"sv,
                          "set_icon_as_template"sv,
                          "set_icon_with_as_template"sv,
                          "set_menu"sv,
                          "set_show_menu_on_left_click"sv,
                          "set_temp_dir_path"sv,
                          "set_title"sv,
                          "set_tooltip"sv,
                          "set_visible"sv};
constexpr std::array webview{"clear_all_browsing_data"sv,
                             "create_webview"sv,
                             "create_webview_window"sv,
                             "get_all_webviews"sv,
                             "internal_toggle_devtools"sv,
                             "print"sv,
                             "reparent"sv,
                             "set_webview_auto_resize"sv,
                             "set_webview_background_color"sv,
                             "set_webview_focus"sv,
                             "set_webview_position"sv,
                             "set_webview_size"sv,
                             "set_webview_zoom"sv,
                             "webview_close"sv,
                             "webview_hide"sv,
                             "webview_position"sv,
                             "webview_show"sv,
                             "webview_size"sv};
constexpr std::array window{"activity_name"sv,
                            "available_monitors"sv,
                            "center"sv,
                            "close"sv,
                            "create"sv,
                            "current_monitor"sv,
                            "cursor_position"sv,
                            "destroy"sv,
                            "get_all_windows"sv,
                            "hide"sv,
                            "inner_position"sv,
                            "inner_size"sv,
                            "internal_toggle_maximize"sv,
                            "is_always_on_top"sv,
                            "is_closable"sv,
                            "is_decorated"sv,
                            "is_enabled"sv,
                            "is_focused"sv,
                            "is_fullscreen"sv,
                            "is_maximizable"sv,
                            "is_maximized"sv,
                            "is_minimizable"sv,
                            "is_minimized"sv,
                            "is_resizable"sv,
                            "is_visible"sv,
                            "maximize"sv,
                            "minimize"sv,
                            "monitor_from_point"sv,
                            "outer_position"sv,
                            "outer_size"sv,
                            "primary_monitor"sv,
                            "request_user_attention"sv,
                            "scale_factor"sv,
                            "scene_identifier"sv,
                            "set_always_on_bottom"sv,
                            "set_always_on_top"sv,
                            "set_background_color"sv,
                            "set_badge_count"sv,
                            "set_badge_label"sv,
                            "set_closable"sv,
                            "set_content_protected"sv,
                            "set_cursor_grab"sv,
                            "set_cursor_icon"sv,
                            "set_cursor_position"sv,
                            "set_cursor_visible"sv,
                            "set_decorations"sv,
                            "set_effects"sv,
                            "set_enabled"sv,
                            "set_focus"sv,
                            "set_focusable"sv,
                            "set_fullscreen"sv,
                            "set_icon"sv,
                            "set_ignore_cursor_events"sv,
                            "set_max_size"sv,
                            "set_maximizable"sv,
                            "set_min_size"sv,
                            "set_minimizable"sv,
                            "set_overlay_icon"sv,
                            "set_position"sv,
                            "set_progress_bar"sv,
                            "set_resizable"sv,
                            "set_shadow"sv,
                            "set_simple_fullscreen"sv,
                            "set_size"sv,
                            "set_size_constraints"sv,
                            "set_skip_taskbar"sv,
                            "set_theme"sv,
                            "set_title"sv,
                            "set_title_bar_style"sv,
                            "set_visible_on_all_workspaces"sv,
                            "show"sv,
                            "start_dragging"sv,
                            "start_resize_dragging"sv,
                            "theme"sv,
                            "title"sv,
                            "toggle_maximize"sv,
                            "unmaximize"sv,
                            "unminimize"sv};
constexpr std::array shell{"execute"sv, "kill"sv, "open"sv, "spawn"sv, "stdin_write"sv};
constexpr std::array notification{"batch"sv,
                                  "cancel"sv,
                                  "check_permissions"sv,
                                  "create_channel"sv,
                                  "delete_channel"sv,
                                  "get_active"sv,
                                  "get_pending"sv,
                                  "is_permission_granted"sv,
                                  "list_channels"sv,
                                  "notify"sv,
                                  "permission_state"sv,
                                  "register_action_types"sv,
                                  "register_listener"sv,
                                  "remove_active"sv,
                                  "request_permission"sv,
                                  "show"sv};
constexpr std::array clipboard_manager{"clear"sv,      "read_image"sv,  "read_text"sv,
                                       "write_html"sv, "write_image"sv, "write_text"sv};
constexpr std::array http{"fetch"sv, "fetch_cancel"sv, "fetch_cancel_body"sv, "fetch_read_body"sv,
                          "fetch_send"sv};
// The scope permissions scope-app-index and scope-app-recursive are no commands of the facility.
constexpr std::array fs{"chmod"sv,
                        "copy_file"sv,
                        "create"sv,
                        "exists"sv,
                        "fstat"sv,
                        "fsync"sv,
                        "ftruncate"sv,
                        "lstat"sv,
                        "mkdir"sv,
                        "open"sv,
                        "read"sv,
                        "read_dir"sv,
                        "read_file"sv,
                        "read_text_file"sv,
                        "read_text_file_lines"sv,
                        "read_text_file_lines_next"sv,
                        "remove"sv,
                        "rename"sv,
                        "seek"sv,
                        "size"sv,
                        "stat"sv,
                        "truncate"sv,
                        "unwatch"sv,
                        "watch"sv,
                        "write"sv,
                        "write_file"sv,
                        "write_text_file"sv};
constexpr std::array dialog{"message"sv, "open"sv, "save"sv};
constexpr std::array global_shortcut{"is_registered"sv, "register"sv, "register_all"sv, "unregister"sv,
                                     "unregister_all"sv};

struct Manifest {
    std::string_view id;
    std::span<const std::string_view> commands;
};

constexpr std::array manifests{
    Manifest{"app", app},
    Manifest{"event", event},
    Manifest{"image", image},
    Manifest{"menu", menu},
    Manifest{"path", path},
    Manifest{"resources", resources},
    Manifest{"tray", tray},
    Manifest{"webview", webview},
    Manifest{"window", window},
    Manifest{"shell", shell},
    Manifest{"notification", notification},
    Manifest{"clipboard-manager", clipboard_manager},
    Manifest{"http", http},
    Manifest{"fs", fs},
    Manifest{"dialog", dialog},
    Manifest{"global-shortcut", global_shortcut},
};

constexpr std::array core_ids{"app"sv,       "event"sv, "image"sv,   "menu"sv,  "path"sv,
                              "resources"sv, "tray"sv,  "webview"sv, "window"sv};

}  // namespace

std::span<const std::string_view> manifest_commands(std::string_view facility) {
    for (const auto& m : manifests)
        if (m.id == facility) return m.commands;
    return {};
}

std::span<const std::string_view> core_facility_ids() {
    return core_ids;
}

}  // namespace brivel::shell
