// Installs the shell's facilities: the core ones, then the enabled ones in the facility list's order.
#pragma once
#include "shell/shell.h"

namespace shell {

// The shell's own core facilities.
void install_core_facilities(Shell& shell);
// The enabled facilities, in the facility list's order.
void install_enabled_facilities(Shell& shell);
// Both, the core ones first.
void install_facilities(Shell& shell);

}  // namespace shell
