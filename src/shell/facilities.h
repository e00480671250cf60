// Installs the shell's facilities: the core ones, then the enabled ones in the facility list's order.
#pragma once
#include "shell/shell.h"

namespace brivel::shell {

void install_facilities(Shell& shell);

}  // namespace brivel::shell
