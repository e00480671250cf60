#include "shell/gtk/toolkit.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iterator>

#include "shell/gtk/gtk_backend.h"

namespace shell::gtk {

namespace {

struct OwnVariable {
    const char* name;
    const char* value;
};

constexpr OwnVariable own_variables[] = {
    // WebKitGTK and the X11 shortcut both want the X11 backend of GDK.
    {"GDK_BACKEND", "x11"},
    // The views never composite (see create_web_view). Told so before its first context, WebKit
    // also skips probing the GL and DMA-BUF renderers, which held every start some 120 ms before
    // the first view existed.
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
};

// Which of them this process set; zero-initialised, so readable before any constructor has run.
bool set_here[std::size(own_variables)];

// Run from the program's pre-initialisers, ahead of every library's initialisers: JavaScriptCore
// starts a thread of its own as it is loaded, and the environment may only change while no other
// thread can read it.
void set_own_variables(int, char**, char**) {
    for (std::size_t i = 0; i < std::size(own_variables); ++i) {
        const OwnVariable& variable = own_variables[i];
        if (std::getenv(variable.name)) continue;
        set_here[i] =
            setenv(variable.name, variable.value, 0) == 0;  // NOLINT(concurrency-mt-unsafe): one thread
    }
}

using Preinit = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] Preinit preinit_own_variables = set_own_variables;

}  // namespace

std::vector<std::string> GtkToolkit::own_environment() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(own_variables); ++i)
        if (set_here[i]) names.emplace_back(own_variables[i].name);
    return names;
}

Result<void> GtkToolkit::init() {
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
