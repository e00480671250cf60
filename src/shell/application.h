// Building and running the application: implemented by the toolkit backend (gtk/).
#pragma once
#include "shell/app_config.h"
#include "shell/base_names.h"
#include "shell/shell.h"

namespace shell {

// Creates the event loop, sets up the core facilities, builds the configured tray icon, then runs
// the loop; at its ready event creates
// the configured windows and calls the setup step. Returns only with an error of the build;
// once the loop runs the process ends inside it.
Error run_application(Shell& shell, ApplicationContext context);

}  // namespace shell
