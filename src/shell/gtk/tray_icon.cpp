// GtkStatusIcon is the toolkit's one XEmbed tray client; its deprecation does not apply here.
#define GDK_DISABLE_DEPRECATION_WARNINGS
#include "shell/gtk/tray_icon.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <string>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/pixbuf.h"

namespace shell::gtk {

namespace {
GtkStatusIcon* as_status_icon(const GObjectHolder<GObject>& holder) {
    return GTK_STATUS_ICON(holder.get());
}

// The name becomes the icon window's WM_CLASS: how a tray (and a test) tells icons apart. It is
// written on the window the icon already has. gtk_status_icon_set_name would take that window down
// and make another while the tray embeds the first, and GDK then thaws the new window's updates
// once more than it froze them: a Gdk-CRITICAL at every start.
void name_icon_window(GtkStatusIcon* icon, const std::string& name) {
    GdkDisplay* display = gdk_display_get_default();
    Window window = gtk_status_icon_get_x11_window_id(icon);
    if (!window || !GDK_IS_X11_DISPLAY(display)) return;
    std::string res_name = name, res_class = name;
    XClassHint hint{res_name.data(), res_class.data()};
    XSetClassHint(gdk_x11_display_get_xdisplay(display), window, &hint);
}
}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(GtkBackend& backend, TrayBuilder builder) {
    if (!backend.on_main_thread()) return Error{"tray icons are built on the main thread"};
    if (!builder.icon || !builder.icon->width || !builder.icon->height ||
        builder.icon->rgba.size() != std::size_t(builder.icon->width) * builder.icon->height * 4)
        return Error{"the tray icon has no picture"};
    return std::unique_ptr<TrayIcon>(new TrayIcon(backend, std::move(builder)));
}

TrayIcon::TrayIcon(GtkBackend& backend, TrayBuilder builder)
    : m_backend(backend), m_builder(std::move(builder)) {
    auto pixbuf = pixbuf_from_rgba(*m_builder.icon);
    m_icon = GObjectHolder<GObject>(G_OBJECT(gtk_status_icon_new_from_pixbuf(pixbuf.get())));
    GtkStatusIcon* icon = as_status_icon(m_icon);
    name_icon_window(icon, m_builder.id);
    if (m_builder.title) gtk_status_icon_set_title(icon, m_builder.title->c_str());
    if (m_builder.tooltip) gtk_status_icon_set_tooltip_text(icon, m_builder.tooltip->c_str());
    build_menu();
    if (m_builder.on_tray_event || m_menu) {
        g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
        g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);
    }
    gtk_status_icon_set_visible(icon, TRUE);
}

TrayIcon::~TrayIcon() {
    if (m_icon) {
        g_signal_handlers_disconnect_by_data(m_icon.get(), this);
        gtk_status_icon_set_visible(as_status_icon(m_icon), FALSE);
    }
    if (m_menu) {
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
    }
}

void TrayIcon::build_menu() {
    if (!m_builder.menu) return;
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (const MenuItem& item : m_builder.menu->items) {
        GtkWidget* widget = nullptr;
        if (item.kind == MenuItem::Kind::separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled);
            m_bindings.push_back({this, item.id});
            g_signal_connect(widget, "activate", G_CALLBACK(on_item), &m_bindings.back());
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
    }
    m_menu = menu;
}

gboolean TrayIcon::on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    TrayEvent tray_event;
    tray_event.tray_id = self->m_builder.id;
    tray_event.kind =
        event->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::double_click : TrayEvent::Kind::click;
    switch (event->button) {
        case 1:
            tray_event.button = TrayEvent::Button::left;
            break;
        case 2:
            tray_event.button = TrayEvent::Button::middle;
            break;
        case 3:
            tray_event.button = TrayEvent::Button::right;
            break;
        default:
            return FALSE;
    }
    bool released = event->type == GDK_BUTTON_RELEASE;
    tray_event.state = released ? TrayEvent::ButtonState::up : TrayEvent::ButtonState::down;

    // The click reaches the handler first, then the menu opens on the same release.
    if (self->m_builder.on_tray_event)
        self->m_builder.on_tray_event(AppHandle(self->m_backend.shell()), tray_event);
    if (released && self->m_menu &&
        (event->button == 3 || (event->button == 1 && self->m_builder.menu_on_left_click)))
        gtk_menu_popup_at_pointer(GTK_MENU(self->m_menu), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
}

void TrayIcon::on_item(GtkMenuItem*, gpointer data) {
    auto* binding = static_cast<ItemBinding*>(data);
    TrayIcon* self = binding->icon;
    if (self->m_builder.on_menu_event)
        self->m_builder.on_menu_event(AppHandle(self->m_backend.shell()), binding->id);
}

}  // namespace shell::gtk
