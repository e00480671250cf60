// The peer of the bridge benchmark: a bare WebKitGTK view that receives the same string through a
// plain webkit_web_view_evaluate_javascript, the cheapest way a host hands a page text.
// Prints one line per size: {"size": N, "median_ms": M}.
// With --startup <epoch ms when spawned>: prints {"startup_ms": T}, the time from the spawn to the
// bare view's first finished load, and quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Bench {
    WebKitWebView* view = nullptr;
    std::vector<std::size_t> sizes;
    std::size_t size_index = 0;
    int run = 0;
    int runs = 10;
    std::vector<double> times;
    std::string script;
    std::chrono::steady_clock::time_point started;
};

void next(Bench& b);

void on_done(GObject* object, GAsyncResult* result, gpointer data) {
    auto& b = *static_cast<Bench*>(data);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - b.started).count();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    if (!value) {
        std::fprintf(stderr, "peer: %s\n", error ? error->message : "no value");
        g_clear_error(&error);
        gtk_main_quit();
        return;
    }
    if (jsc_value_to_int32(value) != static_cast<int>(b.sizes[b.size_index]))
        std::fprintf(stderr, "peer: wrong length\n");
    g_object_unref(value);
    b.times.push_back(ms);
    next(b);
}

void next(Bench& b) {
    if (b.run == b.runs) {
        std::sort(b.times.begin(), b.times.end());
        double median = (b.times[b.runs / 2 - 1] + b.times[b.runs / 2]) / 2;
        std::printf("{\"size\": %zu, \"median_ms\": %.2f}\n", b.sizes[b.size_index], median);
        std::fflush(stdout);
        b.times.clear();
        b.run = 0;
        if (++b.size_index == b.sizes.size()) {
            gtk_main_quit();
            return;
        }
    }
    if (b.run == 0) {
        std::string text;
        text.reserve(b.sizes[b.size_index]);
        for (std::size_t i = 0; i < b.sizes[b.size_index]; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        b.script = "window.__peer = \"" + text + "\"; window.__peer.length";
    }
    ++b.run;
    b.started = std::chrono::steady_clock::now();
    webkit_web_view_evaluate_javascript(b.view, b.script.c_str(), static_cast<gssize>(b.script.size()),
                                        nullptr, nullptr, nullptr, on_done, &b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--startup") {
        static gint64 spawned = std::stoll(argv[2]) * 1000;
        gtk_init(nullptr, nullptr);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event != WEBKIT_LOAD_FINISHED) return;
                             std::printf("{\"startup_ms\": %.0f}\n", (g_get_real_time() - spawned) / 1000.0);
                             gtk_main_quit();
                         }),
                         nullptr);
        webkit_web_view_load_html(view, "<!doctype html><title>peer</title><p>peer</p>", "about:blank");
        gtk_main();
        return 0;
    }
    gtk_init(&argc, &argv);
    Bench b;
    for (int i = 1; i < argc; ++i) b.sizes.push_back(std::stoul(argv[i]));
    if (b.sizes.empty()) b.sizes = {1000000, 10000000};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
    b.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(b.view));
    gtk_widget_show_all(window);
    g_signal_connect(b.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) next(*static_cast<Bench*>(data));
                     }),
                     &b);
    webkit_web_view_load_html(b.view, "<!doctype html><title>peer</title><p>peer</p>", "about:blank");
    gtk_main();
    return 0;
}
