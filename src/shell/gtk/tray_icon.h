// A notification-area icon (GtkStatusIcon, XEmbed) with its optional menu and handlers.
#pragma once
#include <gtk/gtk.h>

#include <list>
#include <memory>
#include <string>

#include "shell/gtk/gobject_holder.h"
#include "shell/tray.h"

namespace shell::gtk {

class GtkBackend;

class TrayIcon {
  public:
    static Result<std::unique_ptr<TrayIcon>> create(GtkBackend& backend, TrayBuilder builder);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    struct ItemBinding {
        TrayIcon* icon;
        std::string id;
    };

    TrayIcon(GtkBackend& backend, TrayBuilder builder);
    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data);
    static void on_item(GtkMenuItem*, gpointer data);
    void build_menu();

    GtkBackend& m_backend;
    TrayBuilder m_builder;
    GObjectHolder<GObject> m_icon;  // the GtkStatusIcon
    GtkWidget* m_menu = nullptr;    // floating reference sunk and held
    std::list<ItemBinding> m_bindings;
};

}  // namespace shell::gtk
