// The facilities' manifests: every command each facility knows and what its default permission set
// admits. The shell's facilities and the program's grant both read this one table.
#pragma once
#include <span>
#include <string_view>

namespace shell {

struct ManifestCommand {
    std::string_view name;
    bool in_default_set = false;
};

struct FacilityManifest {
    std::string_view id;
    bool core = false;  // installed in every shell; the others only when the program enables them
    std::span<const ManifestCommand> commands;
    // Keys the default set admits beside its commands: scope permissions that name no command.
    std::span<const std::string_view> default_scope_keys = {};
};

// Core facilities first, in installation order.
std::span<const FacilityManifest> facility_manifests();

// Null for an identifier that names no facility of this shell.
const FacilityManifest* find_manifest(std::string_view facility);

}  // namespace shell
