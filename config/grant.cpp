#include "config/grant.h"

#include <string>
#include <string_view>

#include "shell/facilities/manifests.h"

namespace brivel::config {

namespace {

// The capability: the default sets of the core facilities and of these enabled ones. The default
// sets of clipboard-manager and global-shortcut are empty, so neither is named.
constexpr std::string_view granted_enabled[]{"dialog", "fs", "http", "notification", "shell"};

bool granted(const shell::FacilityManifest& m) {
    if (m.core) return true;
    for (auto id : granted_enabled)
        if (id == m.id) return true;
    return false;
}

}  // namespace

shell::PermissionGrant make_permission_grant() {
    shell::PermissionGrant grant;
    const shell::GrantEntry main_window_only{true, {}, {"main"}, {}, std::nullopt};
    auto allow = [&](std::string_view facility, std::string_view command) {
        grant.allowed["plugin:" + std::string(facility) + "|" + std::string(command)] = {main_window_only};
    };
    for (const shell::FacilityManifest& m : shell::facility_manifests()) {
        if (!granted(m)) continue;
        for (const shell::ManifestCommand& c : m.commands)
            if (c.in_default_set) allow(m.id, c.name);
        for (auto key : m.default_scope_keys) allow(m.id, key);
    }
    grant.facility_scopes["fs"] = {};
    grant.own_command_grant = false;
    return grant;
}

}  // namespace brivel::config
