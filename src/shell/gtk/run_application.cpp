#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/application.h"
#include "shell/base_names.h"
#include "shell/facilities.h"
#include "shell/gtk/gtk_backend.h"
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
void on_ready(gtk::GtkBackend& backend) {
    startup_mark("loop ready");
    Shell& shell = backend.shell();
    for (const WindowEntry& entry : backend.context().config.windows) {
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

Error run_application(Shell& shell, ApplicationContext context) {
    // WebKitGTK and the X11 shortcut both want the X11 backend of GDK.
    // Still the only thread of ours: start-up has joined the context thread, GTK has not started.
    setenv("GDK_BACKEND", "x11", 0);  // NOLINT(concurrency-mt-unsafe)
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
    startup_mark("toolkit up");

    // Lives until the process ends: the loop's callbacks reach it to the last moment.
    auto* backend = new gtk::GtkBackend(shell, std::move(context));
    shell.attach_backend(*backend);
    shell.set_context(&backend->context());
    shell.set_grant(backend->context().grant);
    install_facilities(shell);
    startup_mark("core facilities set up");
    backend->create_web_context();
    startup_mark("web context created");

    if (backend->context().config.tray) {
        if (auto built = backend->build_tray_icon(configured_tray(backend->shell(), backend->context()));
            !built)
            return Error{"the configured tray icon: " + built.error_text()};
    }

    startup_mark("configured tray icon built");

    AppHandle app(shell);

    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            on_ready(*static_cast<gtk::GtkBackend*>(data));
            return G_SOURCE_REMOVE;
        },
        backend, nullptr);

    startup_mark("loop starting");
    int code = backend->run_loop();
    release_app_resources(app);
    exit_process(code);
}

}  // namespace shell
