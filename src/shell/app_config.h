// The application configuration as the shell reads it; the values live in config/.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/image.h"

namespace shell {

class AssetSet;
struct PermissionGrant;

// Sizes in logical pixels.
struct WindowEntry {
    std::string label;
    std::string url;  // page of the asset set
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool resizable = true;
    bool fullscreen = false;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
    bool create = true;
};

struct TrayEntry {
    std::optional<std::string> id;  // unset: the identity's main window label
    std::string icon_path;
    bool icon_as_template = false;
    bool menu_on_left_click = true;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
};

struct SecurityConfig {
    std::optional<std::string> csp;  // none: the shell adds no content-security policy
    bool global_script_object = false;
};

// Who the application is to the shell: the names the shell gives it on the system and in its pages.
// The page-side scripts carry placeholders the shell replaces with these names.
struct ShellIdentity {
    std::string scheme;            // the embedded pages' scheme: <scheme>://localhost/...
    std::string message_handler;   // the pages' script message handler
    std::string data_folder;       // the pages' storage, under the user's data and cache folders
    std::string internals_global;  // window.<name>: the bridge's internals
    std::string script_global;     // window.<name>: the global script object
    std::string main_window;       // the window automation drives; the configured tray's default id
};

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowEntry> windows;
    std::optional<TrayEntry> tray;
    SecurityConfig security;
    std::string frontend_dist;
    std::string dev_url;
    std::vector<std::string> bundle_icons;
};

struct PackageInfo {
    std::string name;
    int major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build_metadata;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct ApplicationContext {
    ApplicationConfig config;
    PackageInfo package;
    RgbaImage default_window_icon;
    RgbaImage tray_icon;
    const AssetSet* assets = nullptr;
    std::vector<std::string> global_scripts;
    const PermissionGrant* grant = nullptr;
};

}  // namespace shell
