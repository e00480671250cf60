// The application configuration compiled into the program.
#include <array>
#include <cstdint>

#include "app/startup.h"
#include "shell/acl.h"

namespace brivel::app {

namespace {

// Placeholder pictures until the icon set is generated at build time.
std::array<std::uint8_t, 16 * 16 * 4> window_icon_pixels = [] {
    std::array<std::uint8_t, 16 * 16 * 4> a{};
    for (std::size_t i = 0; i < a.size(); i += 4)
        a[i] = 0x38, a[i + 1] = 0xbd, a[i + 2] = 0xf8, a[i + 3] = 0xff;
    return a;
}();
std::array<std::uint8_t, 32 * 32 * 4> tray_pixels = [] {
    std::array<std::uint8_t, 32 * 32 * 4> a{};
    for (std::size_t i = 0; i < a.size(); i += 4)
        a[i] = 0x38, a[i + 1] = 0xbd, a[i + 2] = 0xf8, a[i + 3] = 0xff;
    return a;
}();

shell::PermissionGrant make_grant() {
    shell::PermissionGrant g;
    shell::GrantEntry main_only{true, {}, {"main"}, {}, std::nullopt};
    for (const char* c : {"emit", "emit_to", "listen", "unlisten"})
        g.allowed[std::string("plugin:event|") + c] = {main_only};
    g.facility_scopes["fs"] = {};
    return g;
}

}  // namespace

shell::ApplicationContext build_application_context(const shell::AssetSet& assets) {
    static const shell::PermissionGrant grant = make_grant();
    shell::ApplicationContext ctx;
    auto& c = ctx.config;
    c.product_name = "Brivel";
    c.version = "0.1.0";
    c.identifier = "com.torlune.brivel";

    shell::WindowEntry main;
    main.label = "main";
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
    c.windows = {main, overlay};

    shell::TrayEntry tray;
    tray.icon_path = "icons/32x32.png";
    tray.icon_as_template = true;
    tray.menu_on_left_click = true;
    tray.tooltip = "Brivel - grab.tag.keep";
    c.tray = tray;

    c.security.global_script_object = true;
    c.frontend_dist = "../dist";
    c.dev_url = "http://localhost:1420/";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                      "icons/icon.icns"};

    auto& p = ctx.package;
    p.name = "Brivel";
    p.major = 0, p.minor = 1, p.patch = 0;
    p.authors = "Torlune Group LLC";
    p.description = "Brivel Desktop - grab.tag.keep";
    p.crate_name = "brivel-desktop";

    ctx.default_window_icon = {16, 16, window_icon_pixels};
    ctx.tray_icon = {32, 32, tray_pixels};
    ctx.assets = &assets;
    ctx.grant = &grant;
    return ctx;
}

}  // namespace brivel::app
