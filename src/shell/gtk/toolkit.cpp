#include "shell/gtk/toolkit.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/gtk/gtk_backend.h"

namespace shell::gtk {

Result<void> GtkToolkit::init() {
    // WebKitGTK and the X11 shortcut both want the X11 backend of GDK.
    // Still the only thread of ours: start-up has joined the context thread, GTK has not started.
    setenv("GDK_BACKEND", "x11", 0);  // NOLINT(concurrency-mt-unsafe)
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
    return success();
}

ToolkitBackend& GtkToolkit::make_backend(Shell& shell, const ApplicationContext& context) {
    // Never deleted: the process ends inside the loop.
    return *new GtkBackend(shell, context);
}

}  // namespace shell::gtk

namespace shell {

Toolkit& system_toolkit() {
    static gtk::GtkToolkit toolkit;
    return toolkit;
}

}  // namespace shell
