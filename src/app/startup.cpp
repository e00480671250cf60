/*
 * Assembles the shell and runs it. It registers the backend state and the services as shared
 * state, enables the facilities, and installs the setup step, command dispatcher and external
 * opener. It then builds the application context on a thread of its own and hands everything to
 * run_application. Any return from run_application ends in fault, so start_application never
 * returns.
 */
#include "app/startup.h"

#include <cstdlib>
#include <memory>

#include "app/brivel_state.h"
#include "app/commands.h"
#include "app/tray_shortcut.h"
#include "brivel/settings.h"
#include "platform/base_names.h"
#include "shell/application.h"
#include "shell/startup_trace.h"

namespace brivel::app {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}  // namespace

void enable_facilities(shell::Shell& shell) {
    for (const char* id : {"shell", "notification", "clipboard-manager", "http", "fs", "dialog"})
        shell.enable_facility({id, {}});
    shell.enable_facility({"global-shortcut", handle_capture_hotkey});
}

void start_application(int argc, char** argv, AppServices services, shell::Toolkit& toolkit) {
    // The benchmark's start-up trace: the file the user names.
    shell::open_startup_trace(std::getenv("BRIVEL_STARTUP_TRACE"));
    shell::startup_mark_process_start();
    shell::startup_mark("main entered");
    install_fault_handler();
    // Static, so there is one shell for the whole process and it outlives this call's frame.
    static shell::Shell shell(shell_identity());
    shell.set_args({argv, argv + argc});

    shell.register_state(
        std::make_shared<BrivelState>(std::string(settings::base_url), std::string(settings::anon_key)));
    // A copy of the struct, whose reference members still refer to the caller's screen source and
    // launcher.
    shell.register_state(std::make_shared<AppServices>(services));

    enable_facilities(shell);

    shell.set_setup_step(setup_tray_and_shortcut);
    shell.set_command_dispatcher(dispatch_command);
    // Addresses the pages navigate to outside the app go to the same launcher as the dashboard.
    shell.set_external_opener(
        [&launcher = services.launcher](const std::string& address) { (void)launcher.open_url(address); });

    const shell::AssetSet& assets = shell::embedded_asset_set();
    shell::ApplicationContext context;
    // The lambda writes context by reference; the join before any use ensures it is fully built.
    auto thread = spawn_thread(context_stack_size, [&] { context = build_application_context(assets); });
    if (!thread) fault("unable to create thread with 8MiB stack: " + thread.error_text());
    join_thread(std::move(*thread));
    shell::startup_mark("application context built");

    Error error = shell::run_application(shell, std::move(context), toolkit);
    fault("error while running Brivel: " + error.message);
}

}  // namespace brivel::app
