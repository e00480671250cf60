#include "config/grant.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::config {

namespace {

// One permission: the command identifiers it allows.
struct Permission {
    std::string_view id;
    std::vector<std::string_view> allow;
};

// A named set of permissions or further sets.
struct PermissionSet {
    std::string_view id;
    std::vector<std::string_view> members;
};

// A facility's default set. A facility without permissions and sets of its own lists the
// commands of its default set directly (one allow permission a command).
struct FacilityDefaults {
    std::string_view facility;
    std::vector<std::string_view> default_set;
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;
};

// The capability: the default sets of the nine core facilities and of dialog, fs, http,
// notification and shell; clipboard-manager and global-shortcut have empty default sets.
const std::vector<FacilityDefaults>& granted_defaults() {
    static const std::vector<FacilityDefaults> table{
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "version", "shell_version"},
         {},
         {}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}, {}, {}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}, {}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {},
         {}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"},
         {},
         {}},
        {"resources", {"close"}, {}, {}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"},
         {},
         {}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
         {},
         {}},
        // Queries only, but for the maximise toggle.
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"},
         {},
         {}},
        {"dialog", {"message", "open", "save"}, {}, {}},
        // The two scope permissions arrive as command keys; they carry no path of their own.
        {"fs",
         {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"},
         {{"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
          {"read-app-specific-dirs-recursive",
           {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
            "exists", "scope-app-recursive"}},
          {"deny-webview-data-linux", {}},
          {"deny-webview-data-windows", {}}},
         {{"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}}}},
        {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}, {}, {}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
          "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
          "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
         {},
         {}},
        {"shell", {"open"}, {}, {}},
        {"clipboard-manager", {}, {}, {}},
        {"global-shortcut", {}, {}, {}},
    };
    return table;
}

void resolve(const FacilityDefaults& f, std::string_view member, std::vector<std::string>& out,
             int depth = 0) {
    if (depth > 8) return;  // the tables hold no cycles; this keeps a mistaken one finite
    if (f.permissions.empty() && f.sets.empty()) {
        out.emplace_back(member);
        return;
    }
    for (const auto& p : f.permissions)
        if (p.id == member) {
            out.insert(out.end(), p.allow.begin(), p.allow.end());
            return;
        }
    for (const auto& s : f.sets)
        if (s.id == member) {
            for (auto m : s.members) resolve(f, m, out, depth + 1);
            return;
        }
}

}  // namespace

shell::PermissionGrant make_permission_grant() {
    shell::PermissionGrant grant;
    const shell::GrantEntry main_window_only{true, {}, {"main"}, {}, std::nullopt};
    for (const auto& f : granted_defaults()) {
        std::vector<std::string> commands;
        for (auto member : f.default_set) resolve(f, member, commands);
        for (const auto& c : commands)
            grant.allowed["plugin:" + std::string(f.facility) + "|" + c] = {main_window_only};
    }
    grant.facility_scopes["fs"] = {};
    grant.own_command_grant = false;
    return grant;
}

}  // namespace brivel::config
