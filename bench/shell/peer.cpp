// The shell benchmark's peer: a bare WebKitGTK view.
// With sizes (default 1 MB and 10 MB): one line per size, {"size", "to_host_ms", "to_page_ms"},
// medians of 10 (see Bench below).
// With --startup: the bare view's start-up to its first paint (see startup()); --idle the same,
// then it stays up showing its page until it is ended. Addresses after --idle are shown as the
// page's images, 52 by 38 like the program's strip of recent captures.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The two directions, in a bare view, with the same string as the program's bridge carries:
//  page -> host: a script message with reply, the string converted into this process's own text
//                and its length sent back (what a host bridge does at the least);
//  host -> page: webkit_web_view_evaluate_javascript of a script holding the string.
struct Bench {
    // The view both directions run in; its content manager carries the peer handler.
    WebKitWebView* view = nullptr;
    // Lengths in characters, measured one after another in this order.
    std::vector<std::size_t> sizes;
    std::size_t size_index = 0;
    // Counts the host-to-page evaluations started for the current size; it goes from 1 to runs,
    // then resets to 0.
    int run = 0;
    // Samples per direction per size; the page loop gets the same count.
    int runs = 10;
    // Host-to-page times for the current size only, cleared once that size's line is printed.
    std::vector<double> to_page;
    // Built at run 0 of each size and reused for the other runs, so building it is never timed.
    std::string script;
    // Set just before each evaluate call and read in on_to_page_done.
    std::chrono::steady_clock::time_point started;
};

// Takes the mean of the two middle values for an even count: 10 runs give the mean of the 5th and
// 6th smallest.
double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    std::size_t n = xs.size();
    return n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
}

// Declared ahead because both measure_to_host's callback and on_to_page_done continue the cycle
// through it.
void next_to_page(Bench& b);

// Page -> host: the page sends the string `runs` times and times each reply itself.
constexpr const char to_host_loop[] =
    "const text = 'abcdefghijklmnopqrstuvwxyz'.repeat(Math.ceil(size / 26)).slice(0, size);\n"
    "const times = [];\n"
    "for (let i = 0; i < runs; i++) {\n"
    "  const t = performance.now();\n"
    "  const n = await window.webkit.messageHandlers.peer.postMessage(text);\n"
    "  if (n !== size) throw new Error('cut');\n"
    "  times.push(performance.now() - t);\n"
    "}\n"
    "return JSON.stringify(times);";

// Copies the JS string into a C string and replies with its strlen. The text holds only the
// letters a to z, so the byte count equals the page's length and the page's n !== size check
// passes.
gboolean on_peer_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer) {
    char* text = jsc_value_to_string(value);
    JSCValue* length =
        jsc_value_new_number(jsc_value_get_context(value), static_cast<double>(std::strlen(text)));
    g_free(text);
    webkit_script_message_reply_return_value(reply, length);
    g_object_unref(length);
    // TRUE tells WebKit the message was handled here.
    return TRUE;
}

// Runs to_host_loop once as an async function. The vardict entries become its size and runs
// variables, and it returns all the runs' times as JSON.
void measure_to_host(Bench& b) {
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "size",
                          g_variant_new_double(static_cast<double>(b.sizes[b.size_index])));
    // Sent as a double, since JS holds numbers as doubles.
    g_variant_builder_add(&arguments, "{sv}", "runs", g_variant_new_double(b.runs));
    webkit_web_view_call_async_javascript_function(
        b.view, to_host_loop, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto& b = *static_cast<Bench*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object),
                                                                                    result, &error);
            // On failure the main loop ends and this size's line is never printed.
            if (!value) {
                std::fprintf(stderr, "peer: %s\n", error ? error->message : "no value");
                g_clear_error(&error);
                gtk_main_quit();
                return;
            }
            char* json = jsc_value_to_string(value);
            std::vector<double> times;
            // Reads every number out of the JSON array text by scanning for digits and dots:
            // "[0.8,1.25]" gives 0.8 and 1.25.
            for (char* p = json; *p;) {
                if ((*p >= '0' && *p <= '9') || *p == '.') {
                    char* end = nullptr;
                    times.push_back(std::strtod(p, &end));
                    p = end;
                } else {
                    ++p;
                }
            }
            g_free(json);
            g_object_unref(value);
            std::printf("{\"size\": %zu, \"to_host_ms\": %.2f, \"to_page_ms\": %.2f}\n",
                        b.sizes[b.size_index], median(times), median(b.to_page));
            std::fflush(stdout);
            // Reset before the next size, whose host-to-page runs start from 0 again.
            b.to_page.clear();
            b.run = 0;
            // After the last size the program ends; otherwise the next size starts with its
            // host-to-page runs.
            if (++b.size_index == b.sizes.size()) {
                gtk_main_quit();
                return;
            }
            next_to_page(b);
        },
        &b);
}

void on_to_page_done(GObject* object, GAsyncResult* result, gpointer data) {
    auto& b = *static_cast<Bench*>(data);
    // Read first thing in the callback, so the time spans the evaluation and its return to this
    // process, not the finish call.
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
    // A wrong length is only reported; the time is still kept.
    if (jsc_value_to_int32(value) != static_cast<int>(b.sizes[b.size_index]))
        std::fprintf(stderr, "peer: wrong length\n");
    g_object_unref(value);
    b.to_page.push_back(ms);
    next_to_page(b);
}

// For each size, runs the host-to-page evaluations one after another, each started from the
// previous one's callback, then makes one to-host call that holds its own runs.
void next_to_page(Bench& b) {
    if (b.run == b.runs) {
        measure_to_host(b);
        return;
    }
    if (b.run == 0) {
        std::string text;
        text.reserve(b.sizes[b.size_index]);
        // The alphabet repeated: size 28 gives a to z then ab. Plain letters need no escaping
        // inside the double-quoted literal.
        for (std::size_t i = 0; i < b.sizes[b.size_index]; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        b.script = "window.__peer = \"" + text + "\"; window.__peer.length";
    }
    ++b.run;
    b.started = std::chrono::steady_clock::now();
    webkit_web_view_evaluate_javascript(b.view, b.script.c_str(), static_cast<gssize>(b.script.size()),
                                        nullptr, nullptr, nullptr, on_to_page_done, &b);
}

// The page's own first paint, as the program's start-up trace reads it.
constexpr const char first_paint_probe[] =
    "return await new Promise((resolve) => {\n"
    "  new PerformanceObserver((list) => {\n"
    "    const e = list.getEntries()[0];\n"
    "    if (e) resolve(performance.timeOrigin + e.startTime);\n"
    "  }).observe({ type: 'paint', buffered: true });\n"
    "});";

// A bare view's start-up: prints {"main_ms": .., "committed_ms": .., "first_paint_ms": ..}, each
// on the wall clock (milliseconds since the epoch), then quits.
int startup(int argc, char** argv, bool hold) {
    // These are statics because the callbacks below capture nothing; main_ms is the wall clock in
    // milliseconds before gtk_init.
    static double main_ms = g_get_real_time() / 1000.0;
    static double committed_ms = 0;
    // True for --idle, where the window stays up after printing.
    static bool keep_running = hold;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
            // Only the commit records a time and starts the first-paint probe.
            if (event != WEBKIT_LOAD_COMMITTED) return;
            committed_ms = g_get_real_time() / 1000.0;
            // Runs in the script world named peer-probe rather than the page's default one.
            webkit_web_view_call_async_javascript_function(
                v, first_paint_probe, -1, nullptr, "peer-probe", nullptr, nullptr,
                [](GObject* object, GAsyncResult* result, gpointer) {
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(object), result, nullptr);
                    // A failed or non-numeric result prints 0 as first_paint_ms.
                    double painted = value && jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
                    std::printf("{\"main_ms\": %.1f, \"committed_ms\": %.1f, \"first_paint_ms\": %.1f}\n",
                                main_ms, committed_ms, painted);
                    std::fflush(stdout);
                    if (value) g_object_unref(value);
                    if (!keep_running) gtk_main_quit();
                },
                nullptr);
        }),
        nullptr);
    std::string page = "<!doctype html><title>peer</title><p>peer</p>";
    // argv[1] is the flag, so addresses start at argv[2]; each goes into src as written.
    for (int i = 2; i < argc; ++i)
        page +=
            "<img style=\"width:52px;height:38px;object-fit:cover\" src=\"" + std::string(argv[i]) + "\">";
    webkit_web_view_load_html(view, page.c_str(), "about:blank");
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each flag is checked before gtk_init, since startup calls it itself.
    if (argc >= 2 && std::string(argv[1]) == "--startup") return startup(argc, argv, false);
    if (argc >= 2 && std::string(argv[1]) == "--idle") return startup(argc, argv, true);
    gtk_init(&argc, &argv);
    Bench b;
    // Every argument is a size; std::stoul throws on one that is not a number.
    for (int i = 1; i < argc; ++i) b.sizes.push_back(std::stoul(argv[i]));
    if (b.sizes.empty()) b.sizes = {1000000, 10000000};
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name peer creates window.webkit.messageHandlers.peer in the page, with replies.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "peer", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::peer", G_CALLBACK(on_peer_message),
                     nullptr);
    b.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    // The view keeps the content manager, so this reference can be dropped.
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(b.view));
    gtk_widget_show_all(window);
    g_signal_connect(b.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // Measuring starts only when the page has finished loading.
                         if (event == WEBKIT_LOAD_FINISHED) next_to_page(*static_cast<Bench*>(data));
                     }),
                     &b);
    webkit_web_view_load_html(b.view, "<!doctype html><title>peer</title><p>peer</p>", "about:blank");
    gtk_main();
    return 0;
}
