// System-wide shortcuts on X11: passive key grabs on the root window, read through a GDK filter.
#pragma once
#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "shell/base_names.h"
#include "shell/shortcut.h"

namespace shell::gtk {

class GtkBackend;

class X11Shortcuts {
  public:
    explicit X11Shortcuts(GtkBackend& backend);
    ~X11Shortcuts();
    X11Shortcuts(const X11Shortcuts&) = delete;
    X11Shortcuts& operator=(const X11Shortcuts&) = delete;

    Result<void> grab(const Shortcut& shortcut);
    Result<void> ungrab(const Shortcut& shortcut);
    void ungrab_all();

  private:
    struct Grab {
        Shortcut shortcut;
        unsigned keycode;
        unsigned modifiers;
    };
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data);
    GdkFilterReturn on_event(void* xevent);
    void install_filter();

    GtkBackend& m_backend;
    std::vector<Grab> m_grabs;
    std::optional<unsigned> m_pressed;  // keycode of the combination held down
    bool m_filter_installed = false;
};

}  // namespace shell::gtk
