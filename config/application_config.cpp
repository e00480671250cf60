// The application configuration compiled into the program.
#include "app/startup.h"
#include "app/tray_shortcut.h"
#include "app/window_commands.h"
#include "brivel/settings.h"
#include "config/grant.h"
#include "config/icon_pixels.h"
#include "shell/acl.h"
#include "shell/shell.h"

namespace brivel::app {

// The names the shell builds its scheme, message handler, data folder and script globals from. The
// main window's label comes from main_window_label, the same constant the window entry below uses.
shell::ShellIdentity shell_identity() {
    return {.scheme = "brivel",
            .message_handler = "brivel",
            .data_folder = "brivel",
            .internals_global = "__BRIVEL_INTERNALS__",
            .script_global = "__BRIVEL__",
            .main_window = std::string(main_window_label)};
}

shell::ApplicationContext build_application_context(const shell::AssetSet& assets) {
    // Static so it is built once and ctx.grant still points to live memory after this function
    // returns.
    static const shell::PermissionGrant grant = config::make_permission_grant();
    shell::ApplicationContext ctx;
    auto& c = ctx.config;
    c.product_name = "Brivel";
    c.version = std::string(settings::version);
    c.identifier = "com.torlune.brivel";

    shell::WindowEntry main;
    main.label = std::string(main_window_label);
    main.url = "index.html";
    main.title = "Brivel";
    main.width = 680;
    main.height = 520;
    main.min_width = 500;
    main.min_height = 44;
    main.center = true;
    main.resizable = true;
    main.fullscreen = false;
    main.decorations = true;
    main.transparent = false;
    main.always_on_top = false;
    main.skip_taskbar = false;
    main.visible = true;
    main.focus = true;
    main.create = true;

    // Created at start but hidden, fullscreen, transparent and above other windows, with no
    // taskbar entry.
    shell::WindowEntry overlay;
    overlay.label = "overlay";
    overlay.url = "overlay.html";
    overlay.title = "Brivel Capture";
    overlay.width = 1920;
    overlay.height = 1080;
    overlay.center = false;
    overlay.resizable = false;
    overlay.fullscreen = true;
    overlay.decorations = false;
    overlay.transparent = true;
    overlay.always_on_top = true;
    overlay.skip_taskbar = true;
    overlay.visible = false;
    overlay.focus = true;
    overlay.create = true;
    // The main window comes first, then the overlay.
    c.windows = {main, overlay};

    shell::TrayEntry tray;
    tray.icon_path = "icons/32x32.png";
    tray.icon_as_template = true;
    tray.menu_on_left_click = true;
    tray.tooltip = std::string(tray_tooltip);
    c.tray = tray;

    c.security.global_script_object = true;
    c.frontend_dist = "../dist";
    c.dev_url = "http://localhost:1420/";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                      "icons/icon.icns"};

    auto& p = ctx.package;
    p.name = "Brivel";
    // The version parts come from settings, like c.version above.
    p.major = settings::version_major, p.minor = settings::version_minor, p.patch = settings::version_patch;
    p.authors = "Torlune Group LLC";
    p.description = "Brivel Desktop - grab.tag.keep";
    p.crate_name = "brivel-desktop";

    // The widths and heights match the RGBA arrays' sizes: 16*16*4 and 32*32*4 bytes.
    ctx.default_window_icon = {16, 16, config::default_window_icon_rgba};
    ctx.tray_icon = {32, 32, config::tray_icon_rgba};
    // Only a pointer is kept, so assets must outlive the returned context.
    ctx.assets = &assets;
    for (auto script : shell::global_scripts()) ctx.global_scripts.emplace_back(script);
    ctx.grant = &grant;
    return ctx;
}

}  // namespace brivel::app
