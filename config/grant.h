// The permission grant compiled into the program: the default permission sets of the granted
// facilities, resolved into command keys for the window `main`.
#pragma once
#include "shell/acl.h"

namespace brivel::config {

shell::PermissionGrant make_permission_grant();

}  // namespace brivel::config
