// The web side of the backend: one web context serving the embedded pages under <scheme>://localhost,
// the bridge script, the page -> host message handler with reply, host -> page callbacks,
// navigation out of the app, and the WebDriver hooks of --automation.
#include <glib/gstdio.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstring>

#include "shell/asset_set.h"
#include "shell/bridge.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/json_text.h"
#include "shell/startup_trace.h"

namespace shell::gtk {

namespace {

// Unanswered replies kept at most; beyond that the oldest is let go.
constexpr std::size_t unanswered_limit = 4096;
// How long the other views' pages wait at most for the first view's first paint.
constexpr guint first_paint_wait_ms = 3000;

std::string local_prefix(const Shell& shell) {
    return shell.identity().scheme + "://" + std::string(local_host) + "/";
}

void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const char* content_type, GBytes* body) {
    GObjectHolder<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    GObjectHolder<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// <scheme>://localhost/<key> -> the asset "/<key>"; anything else is 404.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetSet* assets = backend->context().assets;
    std::optional<std::vector<std::uint8_t>> body;
    if (assets && uri && path && is_local_origin(uri, backend->shell().identity().scheme))
        body = assets->get(path);
    if (!body) {
        static constexpr char not_found[] = "Not Found";
        GBytesHolder bytes(g_bytes_new_static(not_found, sizeof not_found - 1));
        finish_with_status(request, 404, "Not Found", "text/plain", bytes.get());
        return;
    }
    std::string type(AssetSet::content_type(path));
    GBytesHolder bytes(g_bytes_new(body->data(), body->size()));
    finish_with_status(request, 200, "OK", type.c_str(), bytes.get());
    if (startup_trace_on()) startup_mark(std::string("asset ") + path + " served");
}

bool is_outside_app(const Shell& shell, const char* uri) {
    return uri && !is_local_origin(uri, shell.identity().scheme) && std::strncmp(uri, "about:", 6) != 0;
}

// Only web addresses go to the default browser: an app page can never make the launcher
// open a local file or another program through a navigation.
bool is_browser_address(const char* uri) {
    return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
           g_str_has_prefix(uri, "mailto:");
}

void open_in_default_browser(GtkBackend& backend, const char* uri) {
    if (is_browser_address(uri)) backend.shell().open_external(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& backend = *static_cast<GtkBackend*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second app window: an outside address goes to the browser, anything else nowhere.
        if (is_outside_app(backend.shell(), uri)) open_in_default_browser(backend, uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_outside_app(backend.shell(), uri)) return FALSE;
    // The page stays where it is; the address opens in the default browser.
    open_in_default_browser(backend, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* record = static_cast<WindowRecord*>(data);
    record->backend->on_script_message(*record, value, reply);
    return TRUE;
}

// Answers the page's call once. The reply is a WebKit object of the main thread: it is answered
// and released there, whichever thread answers. Dropped unanswered, it is kept so the call stays
// pending.
class PendingReply {
  public:
    PendingReply(GtkBackend& backend, WebKitScriptMessageReply* reply) : m_backend(backend), m_reply(reply) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
        if (!reply) return;
        GtkBackend& backend = m_backend;
        run_on_main(backend, [&backend, reply] { backend.keep_unanswered(reply); });
    }

    void answer(bool ok, const std::string& value_json) {
        WebKitScriptMessageReply* reply = std::exchange(m_reply, nullptr);
        if (!reply) return;
        // The answer goes as JSON text that the page's bridge parses: data, never script, and
        // with its members in the order the host wrote them.
        std::string text = (ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + value_json + "}";
        GtkBackend& backend = m_backend;
        run_on_main(backend, [&backend, reply, text = std::move(text)] { backend.send_reply(reply, text); });
    }

  private:
    template <class F>
    static void run_on_main(GtkBackend& backend, F&& fn) {
        if (backend.on_main_thread())
            fn();
        else
            backend.post_to_main(std::forward<F>(fn));
    }

    GtkBackend& m_backend;
    WebKitScriptMessageReply* m_reply;
};

// Start-up tracing only: the load's milestones of each view.
void trace_view(WebKitWebView* view, const std::string& label) {
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            const auto& label = *static_cast<std::string*>(data);
            if (event == WEBKIT_LOAD_COMMITTED)
                startup_mark("page " + label + " committed");
            else if (event == WEBKIT_LOAD_FINISHED)
                startup_mark("page " + label + " loaded");
        }),
        new std::string(label), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        GConnectFlags(0));
}

// The first view's first paint: observed once its document is committed.
struct PaintWatch {
    GtkBackend* backend;
    std::string label;
    gulong handler;
};

void delete_paint_watch(gpointer data, GClosure*) {
    delete static_cast<PaintWatch*>(data);
}

// The page's own paint timing, from the committed document on.
constexpr const char first_paint_probe[] =
    "return await new Promise((resolve) => {\n"
    "  const observer = new PerformanceObserver((list) => {\n"
    "    const e = list.getEntries()[0];\n"
    "    if (!e) return;\n"
    "    observer.disconnect();\n"
    "    resolve(performance.timeOrigin + e.startTime);\n"
    "  });\n"
    "  observer.observe({ type: 'paint', buffered: true });\n"
    "});";

void on_first_paint_probed(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PaintWatch> watch(static_cast<PaintWatch*>(data));
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
    std::optional<double> at;
    if (value && jsc_value_is_number(value)) at = jsc_value_to_double(value);
    if (value) g_object_unref(value);
    watch->backend->on_first_paint(watch->label, at);
}

void on_load_for_first_paint(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* watch = static_cast<PaintWatch*>(data);
    auto* probing = new PaintWatch{watch->backend, watch->label, 0};
    g_signal_handler_disconnect(view, watch->handler);  // once: the watch goes with the handler
    webkit_web_view_call_async_javascript_function(view, first_paint_probe, -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_first_paint_probed, probing);
}

}  // namespace

void GtkBackend::create_web_context() {
    // Pages' storage (the session restore needs localStorage) persists per user, private to them.
    const std::string& folder = m_shell.identity().data_folder;
    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + folder;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + folder;
    // Both hold the user's pages: storage, and cached thumbnails of their captures. A folder left
    // by an older build with wider rights is narrowed too.
    for (const std::string& dir : {data_dir, cache_dir}) {
        g_mkdir_with_parents(dir.c_str(), 0700);
        g_chmod(dir.c_str(), 0700);
    }
    GObjectHolder<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    // WebKit reads WEBKIT_DISABLE_COMPOSITING_MODE here; the toolkit set it as the process started.
    m_web_context =
        GObjectHolder<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    WebKitWebContext* context = m_web_context.get();

    const std::string& scheme = m_shell.identity().scheme;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Not registered as a local scheme: WebKit gives local-scheme pages opaque origins, so the
    // page's own crossorigin stylesheet and module would count as cross-origin and be refused.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (startup_trace_on())
        g_signal_connect(
            context, "initialize-web-extensions",
            G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_mark("web process requested"); }), nullptr);

    if (m_automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(
            context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                auto* backend = static_cast<GtkBackend*>(data);
                const PackageInfo& package = backend->context().package;
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, backend->context().config.product_name.c_str());
                webkit_application_info_set_version(info, static_cast<guint64>(package.major),
                                                    static_cast<guint64>(package.minor),
                                                    static_cast<guint64>(package.patch));
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                     return static_cast<GtkBackend*>(d)->main_view();
                                 }),
                                 backend);
                g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                                     static_cast<GtkBackend*>(d)->request_exit(0);
                                 }),
                                 backend);
            }),
            this);
    }
}

WebKitWebView* GtkBackend::create_web_view(const WindowEntry& entry, WindowRecord& record) {
    record.content = GObjectHolder<WebKitUserContentManager>(webkit_user_content_manager_new());
    WebKitUserContentManager* content = record.content.get();

    // The bridge first, at document start, before any page script; only the app's own pages get
    // the invoke key.
    std::string pattern = local_prefix(m_shell) + "*";
    const char* allow[] = {pattern.c_str(), nullptr};
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    };
    add_script(m_shell.bridge_script(webkit_bridge_transport()));
    if (m_context.config.security.global_script_object)
        for (const auto& script : m_context.global_scripts) add_script(m_shell.page_script(script));

    const std::string& handler = m_shell.identity().message_handler;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(gtk::on_script_message), &record);

    bool automated = m_automation && entry.label == m_shell.identity().main_window;
    // Every view after the first shares the first one's web process: a second process would cost
    // its start-up time and its memory for a page that is never shown. The view keeps its own
    // page, content manager and bridge.
    WebKitWebView* related = nullptr;
    for (const auto& w : m_windows)
        if (w->view) {
            related = w->view;
            break;
        }
    // Composited rendering keeps a GL context and a texture per layer in the web process: on a
    // desktop without a GPU (software GL) that is over a hundred megabytes at the sign-in screen
    // and grows with every full-screen crop, for a page that draws a toolbar. The page is painted
    // directly instead.
    GObjectHolder<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A related view takes its web context from the view it relates to; WebKit refuses both at once.
    auto* view =
        related
            ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), "related-view",
                                           related, "user-content-manager", content,
                                           "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr))
            : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings.get(), "web-context",
                                           m_web_context.get(), "user-content-manager", content,
                                           "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    if (entry.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    if (startup_trace_on()) trace_view(view, entry.label);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // A reload or navigation keeps the view but not the page: without this the
                         // old document's listeners would still be called, beside the new one's.
                         if (event != WEBKIT_LOAD_COMMITTED) return;
                         auto* r = static_cast<WindowRecord*>(data);
                         r->backend->shell().document_replaced(r->label);
                     }),
                     &record);
    return view;
}

void GtkBackend::watch_first_paint(WebKitWebView* view, const std::string& label) {
    // A page that never reports its paint (or goes away first) lets the deferred work go anyway.
    g_timeout_add(
        first_paint_wait_ms,
        [](gpointer data) -> gboolean {
            static_cast<GtkBackend*>(data)->on_first_paint("", std::nullopt);
            return G_SOURCE_REMOVE;
        },
        this);
    auto* watch = new PaintWatch{this, label, 0};
    watch->handler = g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_for_first_paint), watch,
                                           delete_paint_watch, GConnectFlags(0));
}

void GtkBackend::on_script_message(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    // The bridge sends its calls as JSON text, or as an array of that text and the long texts it
    // took out of the arguments; anything else is not the bridge's and stays pending.
    GObjectHolder<JSCValue> first;  // the call's text, when it came first in an array
    std::vector<std::string> large;
    if (jsc_value_is_array(value)) {
        first = GObjectHolder<JSCValue>(jsc_value_object_get_property_at_index(value, 0));
        GObjectHolder<JSCValue> length(jsc_value_object_get_property(value, "length"));
        const std::int32_t count = jsc_value_to_int32(length.get());
        for (std::int32_t i = 1; i < count; ++i) {
            GObjectHolder<JSCValue> item(
                jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
            if (!jsc_value_is_string(item.get())) break;
            // As bytes: a text with a NUL in it stays whole.
            GBytesHolder bytes(jsc_value_to_string_as_bytes(item.get()));
            if (!bytes.get()) break;
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
            large.emplace_back(data ? data : "", size);
        }
        if (!jsc_value_is_string(first.get()) || large.size() + 1 != static_cast<std::size_t>(count)) {
            keep_unanswered(reply);
            return;
        }
    } else if (!jsc_value_is_string(value)) {
        keep_unanswered(reply);
        return;
    }
    GCharHolder text(jsc_value_to_string(first ? first.get() : value));
    auto pending = std::make_shared<PendingReply>(*this, reply);
    const char* uri = record.view ? webkit_web_view_get_uri(record.view) : nullptr;
    CallerInfo caller{record.label, record.label, uri ? uri : ""};
    Responder responder([pending](bool ok, const std::string& answer) { pending->answer(ok, answer); });
    // WebKit sizes the text's buffer for its longest UTF-8 form, so a large call usually has room
    // after it for the parser to read the text in place.
    const std::string_view message = text.get() ? std::string_view(text.get()) : std::string_view();
    const std::size_t allocated = text.get() ? malloc_usable_size(const_cast<char*>(text.get())) : 0;
    m_shell.handle_ipc(message, caller, std::move(responder),
                       allocated > message.size() ? allocated - message.size() : 0, std::move(large));
}

void GtkBackend::send_reply(WebKitScriptMessageReply* reply, const std::string& answer_json) {
    // The answer goes back as text on the reply's error channel, which the bridge reads as its
    // envelope. A value channel answer would need a script value of this process, and WebKit
    // takes only values of the script context it keeps for itself (one it also drops and makes
    // anew after a quiet spell): a value from any other context damaged the heap.
    webkit_script_message_reply_return_error_message(reply, answer_json.c_str());
    webkit_script_message_reply_unref(reply);
}

void GtkBackend::keep_unanswered(WebKitScriptMessageReply* reply) {
    // WebKit answers a released reply with undefined; holding it keeps the page's call pending.
    m_unanswered.push_back(reply);
    if (m_unanswered.size() > unanswered_limit) {
        webkit_script_message_reply_unref(m_unanswered.front());
        m_unanswered.pop_front();
    }
}

namespace {

// A GVariant string that takes over `text`, which must be valid UTF-8 with no NUL inside.
GVariant* trusted_string(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
        [](gpointer held) { delete static_cast<std::string*>(held); }, owned);
}

}  // namespace

void GtkBackend::deliver_callback(const std::string& webview_label, std::uint64_t callback_id, Json data) {
    auto* record = find(webview_label);
    if (!record || !record->view) return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_double(static_cast<double>(callback_id)));
    const char* call = "internals.runCallback(id, JSON.parse(data));";
    // A string payload (a capture's base64 runs to megabytes) is taken out of the event and goes
    // beside it as a string argument of its own, so the page neither parses it as JSON nor makes a
    // copy of it.
    const auto payload = data.is_object() ? data.find("payload") : data.end();
    if (payload != data.end() && payload->is_string() &&
        is_text_without_nul(payload->get_ref<const std::string&>())) {
        std::string text = std::move(payload->get_ref<std::string&>());
        data.erase(payload);
        g_variant_builder_add(&arguments, "{sv}", "data", trusted_string(dump_json(data)));
        g_variant_builder_add(&arguments, "{sv}", "payload", trusted_string(std::move(text)));
        call =
            "const event = JSON.parse(data);\n"
            "event.payload = payload;\n"
            "internals.runCallback(id, event);";
    } else {
        // JSON text written here is valid UTF-8 with no NUL inside (controls are escaped).
        g_variant_builder_add(&arguments, "{sv}", "data", trusted_string(dump_json(data)));
    }
    const std::string body =
        m_shell.page_script("const internals = window.__SHELL_INTERNALS__;\nif (internals) {\n") + call +
        "\n}";
    // WebKit only borrows the arguments: a floating variant handed to it is never freed, and
    // reading it makes the variant keep a flat copy of all it holds, so each event's payload
    // stayed in memory for good. Ours, then, and released once WebKit has copied it out.
    GVariantHolder args(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        record->view, body.c_str(), -1, args.get(), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object),
                                                                                    result, &error);
            if (value) g_object_unref(value);
            g_clear_error(&error);  // a page that went away or threw: nothing to do
        },
        nullptr);
}

}  // namespace shell::gtk
