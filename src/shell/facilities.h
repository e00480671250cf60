// Installs the shell's facilities: the core ones, then the enabled ones in the facility list's order.
#pragma once
#include "shell/shell.h"

namespace shell {

void install_facilities(Shell& shell);

}  // namespace shell
