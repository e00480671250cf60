#pragma once
#include "app/services.h"
#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/asset_set.h"

namespace brivel::app {

// The program's entry: puts the application together over the given services and runs it on the
// toolkit. Never returns.
[[noreturn]] void start_application(int argc, char** argv, AppServices services, shell::Toolkit& toolkit);

// The facility list: enables the seven facilities in the order the shell keeps, initialises and
// injects them, the program's shortcut handler on global-shortcut.
void enable_facilities(shell::Shell& shell);

// The names the shell gives the program: its page scheme, message handler, data folder, page
// globals and main window.
shell::ShellIdentity shell_identity();

// The compiled-in application context: configuration, package information, icons, pages, grant.
shell::ApplicationContext build_application_context(const shell::AssetSet& assets);

}  // namespace brivel::app
