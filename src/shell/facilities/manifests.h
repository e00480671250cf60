// The command names that each facility's manifest knows, core and enabled facilities alike.
#pragma once
#include <span>
#include <string_view>

namespace brivel::shell {

// Empty for an identifier that names no facility of this shell.
std::span<const std::string_view> manifest_commands(std::string_view facility);

// The nine facilities every shell has, in installation order.
std::span<const std::string_view> core_facility_ids();

}  // namespace brivel::shell
