#include "shell/application.h"

#include "shell/facilities.h"
#include "shell/startup_trace.h"

namespace shell {

namespace {

// The configuration's tray icon: its own id or the main window's label, the compiled-in picture, no
// menu, no handler.
TrayBuilder configured_tray(const Shell& shell, const ApplicationContext& context) {
    const TrayEntry& entry = *context.config.tray;
    TrayBuilder builder;
    builder.id = entry.id.value_or(shell.identity().main_window);
    builder.icon_as_template = entry.icon_as_template;
    builder.menu_on_left_click = entry.menu_on_left_click;
    builder.icon = context.tray_icon;
    builder.title = entry.title;
    builder.tooltip = entry.tooltip;
    return builder;
}

// The loop's ready event: the configured windows, then the setup step.
void on_ready(Shell& shell, ToolkitBackend& backend) {
    startup_mark("loop ready");
    for (const WindowEntry& entry : shell.context().config.windows) {
        if (!entry.create) continue;
        if (auto created = backend.create_window(entry); !created)
            fault("Failed to setup app: " + created.error_text());
        shell.window_created(entry.label, {entry.label});
    }
    if (const auto& setup = shell.setup_step()) {
        if (auto done = setup(AppHandle(shell)); !done)
            fault("Failed to setup app: error encountered during setup hook: " + done.error_text());
    }
    startup_mark("setup step done");
}

}  // namespace

Error run_application(Shell& shell, ApplicationContext context, Toolkit& toolkit) {
    // The order below is the one the program relies on: the loop, the core facilities, the
    // configured tray icon, the enabled facilities, then the loop runs.
    if (auto up = toolkit.init(); !up) return up.error();
    startup_mark("event loop created");

    // Kept until the process ends, as the backend is: the loop's callbacks read it to the last.
    const auto* kept = new ApplicationContext(std::move(context));
    ToolkitBackend& backend = toolkit.make_backend(shell, *kept);
    shell.attach_backend(backend);
    shell.set_context(kept);
    shell.set_grant(kept->grant);
    install_core_facilities(shell);
    startup_mark("core facilities set up");
    // The pages' web context, first needed by the ready event's windows. Made here or after the
    // enabled facilities, the first paint comes at the same time (bench/shell).
    backend.create_web_context();
    startup_mark("web context created");

    if (kept->config.tray) {
        if (auto built = backend.build_tray_icon(configured_tray(shell, *kept)); !built)
            return Error{"the configured tray icon: " + built.error_text()};
    }
    startup_mark("configured tray icon built");

    install_enabled_facilities(shell);
    startup_mark("enabled facilities initialised");

    AppHandle app(shell);
    backend.post_ready([&shell, &backend] { on_ready(shell, backend); });

    startup_mark("loop starting");
    int code = backend.run_loop();
    release_app_resources(app);
    exit_process(code);
}

}  // namespace shell
