/*
 * Holds the static command tables of every facility the shell knows, with each command flagged
 * when it belongs to the facility's default set. It also holds the manifest list, which names each
 * facility, marks it core or enabled and points at its table. facility_manifests exposes the list
 * in declaration order, which install_core_facilities follows, and find_manifest looks up one
 * entry by id for ManifestFacility::knows. Command names are unique only within one table: "open"
 * appears under shell, fs and dialog, and "new" under image, menu and tray.
 */
#include "shell/facilities/manifests.h"

#include <array>

namespace shell {

namespace {

using namespace std::string_view_literals;

// Named flags let each entry read as a word: in_default_set marks a command of the default set,
// and core and enabled fill FacilityManifest's core flag.
constexpr bool in_default_set = true;
constexpr bool core = true;
// enabled is the value false: an enabled facility is one whose core flag is off, so
// install_core_facilities skips it.
constexpr bool enabled = false;

// 15 commands, 8 of them in the default set. Only name, version and identifier have handlers in
// make_app_facility; the other 12 are admitted by knows but answer that they are not available in
// this build.
constexpr ManifestCommand app[]{{"app_hide"},
                                {"app_show"},
                                {"bundle_type", in_default_set},
                                {"default_window_icon"},
                                {"fetch_data_store_identifiers"},
                                {"identifier", in_default_set},
                                {"name", in_default_set},
                                {"register_listener", in_default_set},
                                {"remove_data_store"},
                                {"remove_listener", in_default_set},
                                {"set_app_theme"},
                                {"set_dock_visibility"},
                                {"shell_version", in_default_set},
                                {"supports_multiple_windows", in_default_set},
                                {"version", in_default_set}};
// All four are in the default set and name the same commands as EventFacility's own list. That
// class's knows reads its own list rather than this table, so a name added here alone is not
// served.
constexpr ManifestCommand event[]{{"emit", in_default_set},
                                  {"emit_to", in_default_set},
                                  {"listen", in_default_set},
                                  {"unlisten", in_default_set}};
// 5 commands, all in the default set. image is core but has no dedicated facility, so
// install_core_facilities gives it a ManifestFacility without handlers, and each command answers
// as not available.
constexpr ManifestCommand image[]{{"from_bytes", in_default_set},
                                  {"from_path", in_default_set},
                                  {"new", in_default_set},
                                  {"rgba", in_default_set},
                                  {"size", in_default_set}};
// 22 commands, all in the default set, every set_as_* variant included. Like image, menu is core
// without a dedicated facility, so these answer as not available.
constexpr ManifestCommand menu[]{{"append", in_default_set},
                                 {"create_default", in_default_set},
                                 {"get", in_default_set},
                                 {"insert", in_default_set},
                                 {"is_checked", in_default_set},
                                 {"is_enabled", in_default_set},
                                 {"items", in_default_set},
                                 {"new", in_default_set},
                                 {"popup", in_default_set},
                                 {"prepend", in_default_set},
                                 {"remove", in_default_set},
                                 {"remove_at", in_default_set},
                                 {"set_accelerator", in_default_set},
                                 {"set_as_app_menu", in_default_set},
                                 {"set_as_help_menu_for_nsapp", in_default_set},
                                 {"set_as_window_menu", in_default_set},
                                 {"set_as_windows_menu_for_nsapp", in_default_set},
                                 {"set_checked", in_default_set},
                                 {"set_enabled", in_default_set},
                                 {"set_icon", in_default_set},
                                 {"set_text", in_default_set},
                                 {"text", in_default_set}};
// 8 commands, all in the default set; the rows of two are only layout, and it is one flat list
// like the others.
constexpr ManifestCommand path[]{{"basename", in_default_set}, {"dirname", in_default_set},
                                 {"extname", in_default_set},  {"is_absolute", in_default_set},
                                 {"join", in_default_set},     {"normalize", in_default_set},
                                 {"resolve", in_default_set},  {"resolve_directory", in_default_set}};
// resources has a single command, close, in the default set.
constexpr ManifestCommand resources[]{{"close", in_default_set}};
// 12 commands, all in the default set; as a core facility without a dedicated class, tray answers
// each as not available.
constexpr ManifestCommand tray[]{{"get_by_id", in_default_set},
                                 {"new", in_default_set},
                                 {"remove_by_id", in_default_set},
                                 {"set_icon", in_default_set},
                                 {"set_icon_as_template", in_default_set},
                                 {"set_icon_with_as_template", in_default_set},
                                 {"set_menu", in_default_set},
                                 {"set_show_menu_on_left_click", in_default_set},
                                 {"set_temp_dir_path", in_default_set},
                                 {"set_title", in_default_set},
                                 {"set_tooltip", in_default_set},
                                 {"set_visible", in_default_set}};
// 18 commands, of which only get_all_webviews, internal_toggle_devtools, webview_position and
// webview_size are in the default set. Every command that creates, moves, resizes, shows, hides or
// closes a web view stays outside it.
constexpr ManifestCommand webview[]{{"clear_all_browsing_data"},
                                    {"create_webview"},
                                    {"create_webview_window"},
                                    {"get_all_webviews", in_default_set},
                                    {"internal_toggle_devtools", in_default_set},
                                    {"print"},
                                    {"reparent"},
                                    {"set_webview_auto_resize"},
                                    {"set_webview_background_color"},
                                    {"set_webview_focus"},
                                    {"set_webview_position"},
                                    {"set_webview_size"},
                                    {"set_webview_zoom"},
                                    {"webview_close"},
                                    {"webview_hide"},
                                    {"webview_position", in_default_set},
                                    {"webview_show"},
                                    {"webview_size", in_default_set}};
// Queries by default, but for the maximise toggle.
constexpr ManifestCommand window[]{{"activity_name", in_default_set},
                                   {"available_monitors", in_default_set},
                                   {"center"},
                                   {"close"},
                                   {"create"},
                                   {"current_monitor", in_default_set},
                                   {"cursor_position", in_default_set},
                                   {"destroy"},
                                   {"get_all_windows", in_default_set},
                                   {"hide"},
                                   {"inner_position", in_default_set},
                                   {"inner_size", in_default_set},
                                   {"internal_toggle_maximize", in_default_set},
                                   {"is_always_on_top", in_default_set},
                                   {"is_closable", in_default_set},
                                   {"is_decorated", in_default_set},
                                   {"is_enabled", in_default_set},
                                   {"is_focused", in_default_set},
                                   {"is_fullscreen", in_default_set},
                                   {"is_maximizable", in_default_set},
                                   {"is_maximized", in_default_set},
                                   {"is_minimizable", in_default_set},
                                   {"is_minimized", in_default_set},
                                   {"is_resizable", in_default_set},
                                   {"is_visible", in_default_set},
                                   {"maximize"},
                                   {"minimize"},
                                   {"monitor_from_point", in_default_set},
                                   {"outer_position", in_default_set},
                                   {"outer_size", in_default_set},
                                   {"primary_monitor", in_default_set},
                                   {"request_user_attention"},
                                   {"scale_factor", in_default_set},
                                   {"scene_identifier", in_default_set},
                                   {"set_always_on_bottom"},
                                   {"set_always_on_top"},
                                   {"set_background_color"},
                                   {"set_badge_count"},
                                   {"set_badge_label"},
                                   {"set_closable"},
                                   {"set_content_protected"},
                                   {"set_cursor_grab"},
                                   {"set_cursor_icon"},
                                   {"set_cursor_position"},
                                   {"set_cursor_visible"},
                                   {"set_decorations"},
                                   {"set_effects"},
                                   {"set_enabled"},
                                   {"set_focus"},
                                   {"set_focusable"},
                                   {"set_fullscreen"},
                                   {"set_icon"},
                                   {"set_ignore_cursor_events"},
                                   {"set_max_size"},
                                   {"set_maximizable"},
                                   {"set_min_size"},
                                   {"set_minimizable"},
                                   {"set_overlay_icon"},
                                   {"set_position"},
                                   {"set_progress_bar"},
                                   {"set_resizable"},
                                   {"set_shadow"},
                                   {"set_simple_fullscreen"},
                                   {"set_size"},
                                   {"set_size_constraints"},
                                   {"set_skip_taskbar"},
                                   {"set_theme"},
                                   {"set_title"},
                                   {"set_title_bar_style"},
                                   {"set_visible_on_all_workspaces"},
                                   {"show"},
                                   {"start_dragging"},
                                   {"start_resize_dragging"},
                                   {"theme", in_default_set},
                                   {"title", in_default_set},
                                   {"toggle_maximize"},
                                   {"unmaximize"},
                                   {"unminimize"}};
// Of the five shell commands only open is in the default set; execute, spawn, kill and stdin_write
// are not.
constexpr ManifestCommand shell[]{
    {"execute"}, {"kill"}, {"open", in_default_set}, {"spawn"}, {"stdin_write"}};
// 16 commands, all in the default set, permission checks and requests included.
constexpr ManifestCommand notification[]{{"batch", in_default_set},
                                         {"cancel", in_default_set},
                                         {"check_permissions", in_default_set},
                                         {"create_channel", in_default_set},
                                         {"delete_channel", in_default_set},
                                         {"get_active", in_default_set},
                                         {"get_pending", in_default_set},
                                         {"is_permission_granted", in_default_set},
                                         {"list_channels", in_default_set},
                                         {"notify", in_default_set},
                                         {"permission_state", in_default_set},
                                         {"register_action_types", in_default_set},
                                         {"register_listener", in_default_set},
                                         {"remove_active", in_default_set},
                                         {"request_permission", in_default_set},
                                         {"show", in_default_set}};
// None of the six clipboard commands is in the default set, reads as well as writes.
constexpr ManifestCommand clipboard_manager[]{{"clear"},      {"read_image"},  {"read_text"},
                                              {"write_html"}, {"write_image"}, {"write_text"}};
// All five fetch commands are in the default set.
constexpr ManifestCommand http[]{{"fetch", in_default_set},
                                 {"fetch_cancel", in_default_set},
                                 {"fetch_cancel_body", in_default_set},
                                 {"fetch_read_body", in_default_set},
                                 {"fetch_send", in_default_set}};
// The default set's two scope permissions (create-app-specific-dirs, read-app-specific-dirs-recursive)
// allow these beside their commands, so they arrive as command keys; they carry no path of their own.
constexpr std::array fs_scope_keys{"scope-app-index"sv, "scope-app-recursive"sv};
// 27 commands, 7 in the default set: exists, mkdir, read_dir, read_file, read_text_file and the
// two read_text_file_lines commands. Everything that writes, removes, renames, opens or watches is
// outside the default set.
constexpr ManifestCommand fs[]{{"chmod"},
                               {"copy_file"},
                               {"create"},
                               {"exists", in_default_set},
                               {"fstat"},
                               {"fsync"},
                               {"ftruncate"},
                               {"lstat"},
                               {"mkdir", in_default_set},
                               {"open"},
                               {"read"},
                               {"read_dir", in_default_set},
                               {"read_file", in_default_set},
                               {"read_text_file", in_default_set},
                               {"read_text_file_lines", in_default_set},
                               {"read_text_file_lines_next", in_default_set},
                               {"remove"},
                               {"rename"},
                               {"seek"},
                               {"size"},
                               {"stat"},
                               {"truncate"},
                               {"unwatch"},
                               {"watch"},
                               {"write"},
                               {"write_file"},
                               {"write_text_file"}};
// All three dialog commands are in the default set.
constexpr ManifestCommand dialog[]{
    {"message", in_default_set}, {"open", in_default_set}, {"save", in_default_set}};
// None of the five global-shortcut commands is in the default set.
constexpr ManifestCommand global_shortcut[]{
    {"is_registered"}, {"register"}, {"register_all"}, {"unregister"}, {"unregister_all"}};

// 16 manifests: the 9 core ones first, then the 7 enabled ones. The ids are distinct, and some are
// hyphenated where the table variable uses an underscore, so lookups must use the id, e.g.
// "clipboard-manager", not "clipboard_manager". Only fs passes a fourth field, its scope keys.
constexpr std::array manifests{
    FacilityManifest{"app", core, app},
    FacilityManifest{"event", core, event},
    FacilityManifest{"image", core, image},
    FacilityManifest{"menu", core, menu},
    FacilityManifest{"path", core, path},
    FacilityManifest{"resources", core, resources},
    FacilityManifest{"tray", core, tray},
    FacilityManifest{"webview", core, webview},
    FacilityManifest{"window", core, window},
    FacilityManifest{"shell", enabled, shell},
    FacilityManifest{"notification", enabled, notification},
    FacilityManifest{"clipboard-manager", enabled, clipboard_manager},
    FacilityManifest{"http", enabled, http},
    FacilityManifest{"fs", enabled, fs, fs_scope_keys},
    FacilityManifest{"dialog", enabled, dialog},
    FacilityManifest{"global-shortcut", enabled, global_shortcut},
};

}  // namespace

// The span views the static array, so it stays valid for the whole program, and its order is the
// declaration order above.
std::span<const FacilityManifest> facility_manifests() {
    return manifests;
}

// Linear search in table order. An unknown id gives nullptr, which ManifestFacility::knows turns
// into knowing no command.
const FacilityManifest* find_manifest(std::string_view facility) {
    for (const auto& m : manifests)
        if (m.id == facility) return &m;
    return nullptr;
}

}  // namespace shell
