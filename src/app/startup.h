#pragma once
#include "app/services.h"
#include "shell/app_config.h"
#include "shell/asset_set.h"

namespace brivel::app {

// The program's entry: puts the application together over the given services and runs it. Never
// returns.
[[noreturn]] void start_application(int argc, char** argv, AppServices services);

// The compiled-in application context: configuration, package information, icons, pages, grant.
shell::ApplicationContext build_application_context(const shell::AssetSet& assets);

}  // namespace brivel::app
