/*
 * Runs GTK toplevel windows that host WebKit views, each found by its label, all on the GTK main
 * loop. Other threads reach the loop through post_to_main as idle jobs, which it accepts only
 * until run_loop returns. create_window keeps one WindowRecord per window in m_windows; the
 * window's destroy signal removes that record and tells the shell, and the loop quits once no
 * window is left. The first window's page loads at once, and later windows wait in
 * m_deferred_loads until on_first_paint. release_app_resources tears down shortcuts, tray icons,
 * windows, held replies and the web context, once and on the main thread.
 */
#include "shell/gtk/gtk_backend.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "shell/gtk/pixbuf.h"
#include "shell/gtk/tray_icon.h"
#include "shell/gtk/x11_shortcuts.h"
#include "shell/startup_trace.h"

namespace shell::gtk {

GtkBackend::GtkBackend(Shell& shell, const ApplicationContext& context)
    : m_shell(shell), m_context(context), m_main_thread(std::this_thread::get_id()) {
    const auto& args = shell.args();
    // Only an argument equal to "--automation" as a whole turns this on.
    m_automation = std::find(args.begin(), args.end(), "--automation") != args.end();
    m_shortcuts = std::make_unique<X11Shortcuts>(*this);
    // Set from construction on, so post_to_main queues work before run_loop starts; those jobs run
    // once gtk_main does.
    m_loop_alive = true;
}

GtkBackend::~GtkBackend() = default;

bool GtkBackend::post_to_main(std::function<void()> fn) {
    if (!m_loop_alive) return false;
    // Idle sources of one priority run in the order they were added: issue order is kept.
    auto* job = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source after its first call makes each job run once.
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

void GtkBackend::post_ready(std::function<void()> fn) {
    // Ahead of the default-priority work the loop may already hold.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int GtkBackend::run_loop() {
    gtk_main();
    m_loop_alive = false;
    return m_exit_code;
}

bool GtkBackend::request_exit(int code) {
    // The code is written on the main thread just before quitting. Once the loop has ended, the
    // post is refused, this returns false and the code is not recorded.
    return post_to_main([this, code] {
        m_exit_code = code;
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

WindowRecord* GtkBackend::find(const std::string& label) const {
    // Records whose window was cleared never match. Because create_window refuses duplicate
    // labels, at most one live window carries a given label.
    for (const auto& w : m_windows)
        if (w->label == label && w->window) return w.get();
    return nullptr;
}

WebKitWebView* GtkBackend::main_view() const {
    // Null while the window named as main in the shell's identity is not open.
    auto* record = find(m_shell.identity().main_window);
    return record ? record->view : nullptr;
}

Result<void> GtkBackend::create_window(const WindowEntry& entry) {
    // The duplicate is refused before any widget exists, so nothing needs undoing.
    if (find(entry.label)) return Error{"a window labelled " + entry.label + " already exists"};
    auto record = std::make_unique<WindowRecord>();
    record->backend = this;
    record->label = entry.label;

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    record->window = window;
    gtk_window_set_title(window, entry.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(entry.width), static_cast<int>(entry.height));
    // Hints are set only when either bound is given, and a missing one becomes 0: min_width 400
    // alone gives a minimum of 400 by 0.
    if (entry.min_width || entry.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(entry.min_width.value_or(0));
        geometry.min_height = static_cast<int>(entry.min_height.value_or(0));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, entry.resizable);
    gtk_window_set_decorated(window, entry.decorations);
    if (entry.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, entry.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, entry.skip_taskbar);
    gtk_window_set_focus_on_map(window, entry.focus);
    if (entry.fullscreen) gtk_window_fullscreen(window);
    if (entry.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, rgba);
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    // A zero width means no default icon is configured.
    if (m_context.default_window_icon.width) {
        auto icon = pixbuf_from_rgba(m_context.default_window_icon);
        gtk_window_set_icon(window, icon.get());
    }

    startup_mark("window " + entry.label + " created");
    WebKitWebView* view = create_web_view(entry, *record);
    record->view = view;
    startup_mark("web view " + entry.label + " created");
    // A window that cannot be resized takes its size from its content.
    if (!entry.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(entry.width),
                                    static_cast<int>(entry.height));
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    // The unary + turns the capture-free lambda into a plain function pointer. The record's
    // address stays valid after the unique_ptr moves into m_windows.
    g_signal_connect(widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* r = static_cast<WindowRecord*>(data);
                         r->backend->on_window_destroyed(r);
                     }),
                     record.get());

    // Copied because record is moved from on the next line.
    std::string label = entry.label;
    m_windows.push_back(std::move(record));

    // The first window's page goes first: the others (sharing its web process) load once it has
    // painted, so that nothing competes with the first paint.
    if (m_windows.size() == 1) {
        // Only the sole record watches for the first paint. For example, an overlay created before
        // the main view paints is queued, and on_first_paint loads it later.
        watch_first_paint(view, label);
        load_page(view, label, entry.url);
    } else if (m_first_paint_seen) {
        load_page(view, label, entry.url);
    } else {
        m_deferred_loads.emplace_back(label, entry.url);
    }

    if (entry.visible) {
        gtk_widget_show(widget);
        // Focus comes after show, because presenting needs the mapped window.
        if (entry.focus) focus(label);
    } else {
        // The native window exists from the start; it is only never mapped.
        gtk_widget_realize(widget);
    }
    startup_mark("window " + label + (entry.visible ? " shown" : " realised"));
    return success();
}

void GtkBackend::load_page(WebKitWebView* view, const std::string& label, const std::string& page) {
    // The page joins scheme, local host and page name, so page "index.html" gives a URI ending in
    // "/index.html".
    std::string uri = m_shell.identity().scheme + "://" + std::string(local_host) + "/" + page;
    startup_mark("navigation " + label + " started");
    webkit_web_view_load_uri(view, uri.c_str());
}

void GtkBackend::on_first_paint(const std::string& label, std::optional<double> at_ms) {
    if (at_ms && startup_trace_on()) {
        char at[32];
        // One decimal place, so 123.456 is printed as "123.5".
        std::snprintf(at, sizeof at, "%.1f", *at_ms);
        startup_mark("first paint " + label + " at " + at);
    }
    // Later paints, from this view or any other, are only logged.
    if (m_first_paint_seen) return;
    m_first_paint_seen = true;
    // The exchange empties the queue before loading. A label whose window was destroyed in the
    // meantime is skipped by find.
    for (const auto& [waiting, page] : std::exchange(m_deferred_loads, {}))
        if (auto* r = find(waiting); r && r->view) load_page(r->view, waiting, page);
}

void GtkBackend::on_window_destroyed(WindowRecord* record) {
    // Copied because the erase below destroys the record.
    std::string label = record->label;
    record->window = nullptr;
    record->view = nullptr;
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [record](const auto& w) { return w.get() == record; }),
                    m_windows.end());
    // The shell hears of it after the record is gone, so a find from inside that call no longer
    // sees it.
    m_shell.window_destroyed(label);
    // The loop ends by itself only when no window is left.
    if (m_windows.empty() && m_loop_alive && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::show(const std::string& label) {
    auto* r = find(label);
    if (!r) return;
    GtkWidget* widget = GTK_WIDGET(r->window);
    // Window managers place a re-mapped window afresh; bring it back where it was.
    if (!gtk_widget_get_visible(widget) && r->kept_position)
        gtk_window_move(r->window, r->kept_position->first, r->kept_position->second);
    gtk_widget_show(widget);
}

void GtkBackend::hide(const std::string& label) {
    auto* r = find(label);
    if (!r) return;
    GtkWidget* widget = GTK_WIDGET(r->window);
    // The position is kept only while the window is visible, so hiding it twice keeps the first
    // position.
    if (gtk_widget_get_visible(widget)) {
        int x = 0, y = 0;
        gtk_window_get_position(r->window, &x, &y);
        r->kept_position = {x, y};
    }
    gtk_widget_hide(widget);
}

void GtkBackend::focus(const std::string& label) {
    auto* r = find(label);
    if (!r) return;
    // This is the fallback when the window is not realised or not on X11.
    guint32 timestamp = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(r->window));
    // A real server time, so the window manager's focus-stealing rules let it through.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(r->window, timestamp);
}

void GtkBackend::minimize(const std::string& label) {
    if (auto* r = find(label)) gtk_window_iconify(r->window);
}

void GtkBackend::unminimize(const std::string& label) {
    if (auto* r = find(label)) gtk_window_deiconify(r->window);
}

void GtkBackend::set_fullscreen(const std::string& label, bool on) {
    auto* r = find(label);
    if (!r) return;
    if (on)
        gtk_window_fullscreen(r->window);
    else
        gtk_window_unfullscreen(r->window);
}

void GtkBackend::set_inner_size_physical(const std::string& label, std::uint32_t width,
                                         std::uint32_t height) {
    auto* r = find(label);
    if (!r) return;
    // GTK sizes are logical; the geometry hints keep the minimum in force.
    double scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(r->window)));
    auto logical = [scale](std::uint32_t px) {
        return static_cast<int>(std::clamp(std::lround(px / scale), 1L, 1L << 20));
    };
    gtk_window_resize(r->window, logical(width), logical(height));
}

bool GtkBackend::is_visible(const std::string& label) {
    auto* r = find(label);
    // False for a label that names no open window.
    return r && gtk_widget_get_visible(GTK_WIDGET(r->window));
}

Result<void> GtkBackend::register_shortcut(const Shortcut& shortcut) {
    return m_shortcuts->grab(shortcut);
}

Result<void> GtkBackend::unregister_shortcut(const Shortcut& shortcut) {
    return m_shortcuts->ungrab(shortcut);
}

Result<void> GtkBackend::build_tray_icon(TrayBuilder builder) {
    auto icon = TrayIcon::create(*this, std::move(builder));
    if (!icon) return icon.error();
    // The icon stays alive in m_tray_icons until release_app_resources clears it.
    m_tray_icons.push_back(std::move(*icon));
    return success();
}

void GtkBackend::release_app_resources() {
    // Runs only once, and only from the main thread; any other thread's call returns having done
    // nothing.
    if (m_released || !on_main_thread()) return;
    m_released = true;
    m_shortcuts->ungrab_all();
    m_tray_icons.clear();
    // Destroying the views lets WebKit write out the pages' storage before the process ends.
    std::vector<GtkWindow*> windows;
    for (const auto& w : m_windows)
        if (w->window) windows.push_back(w->window);
    for (GtkWindow* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
    // Held replies are dropped without an answer.
    for (auto* reply : m_unanswered) webkit_script_message_reply_unref(reply);
    m_unanswered.clear();
    m_web_context.reset();
    // Sends pending X requests, such as ungrabs and unmaps, to the server before the process ends.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

}  // namespace shell::gtk
