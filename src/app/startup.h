#pragma once
#include "shell/app_config.h"
#include "shell/asset_set.h"

namespace brivel::app {

// The program's entry: puts the application together and runs it. Never returns.
[[noreturn]] void start_application(int argc, char** argv);

// The compiled-in application context: configuration, package information, icons, pages, grant.
shell::ApplicationContext build_application_context(const shell::AssetSet& assets);

}  // namespace brivel::app
