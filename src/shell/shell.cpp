/*
 * Builds the scripts injected into pages from the identity's names and the per-run invoke key.
 * Keeps window and web view records under a mutex, and routes each page message. handle_ipc parses
 * the message and checks the key. route_call then takes one of three paths: local application
 * commands go straight to the dispatcher, other application commands pass check_call first, and
 * "plugin:" calls pass check_call and go to a registered facility. Backends report window and
 * document changes so that listeners of vanished web views are removed.
 */
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>

#include "shell/async_runtime.h"

namespace shell {

namespace {
constexpr std::string_view key_placeholder = "__SHELL_INVOKE_KEY__";
constexpr std::string_view transport_placeholder = "__SHELL_TRANSPORT__";
constexpr std::string_view plugin_prefix = "plugin:";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the placeholder is not
    // replaced again and the loop ends.
    for (auto pos = text.find(placeholder); pos != std::string::npos;
         pos = text.find(placeholder, pos + value.size()))
        text.replace(pos, placeholder.size(), value);
}
}  // namespace

// The key is made once here and stays the same for the life of this shell.
Shell::Shell(ShellIdentity identity) : m_identity(std::move(identity)), m_invoke_key(make_invoke_key()) {}

std::string Shell::bridge_script(std::string_view transport) const {
    // The transport goes in first, so its placeholders take the application's names as well.
    std::string script(bridge_internals_script());
    replace_all(script, transport_placeholder, std::string(transport));
    script = page_script(script);
    // The key is quoted as a JSON string, so nothing in it can change the script.
    replace_all(script, key_placeholder, Json(m_invoke_key).dump());
    return script;
}

std::string Shell::page_script(std::string_view raw) const {
    // The names are the application's own identifiers, never page data.
    std::string script(raw);
    replace_all(script, "__SHELL_INTERNALS__", m_identity.internals_global);
    replace_all(script, "__SHELL_GLOBAL__", m_identity.script_global);
    replace_all(script, "__SHELL_HANDLER__", m_identity.message_handler);
    return script;
}

Backend& Shell::backend() const {
    if (!m_backend) fault("the shell has no backend");
    return *m_backend;
}

const ApplicationContext& Shell::context() const {
    if (!m_context) fault("the application context is not built yet");
    return *m_context;
}

void Shell::add_facility(std::unique_ptr<Facility> facility) {
    m_facilities.push_back(std::move(facility));
}

// Linear search. The first facility whose id matches wins; without a match the result is null.
Facility* Shell::facility(std::string_view id) const {
    for (const auto& f : m_facilities)
        if (f->id() == id) return f.get();
    return nullptr;
}

ShortcutHandler Shell::shortcut_handler() const {
    // Only the first enabled entry with this id counts.
    for (const auto& enabled : m_enabled)
        if (enabled.id == "global-shortcut") return enabled.shortcut_handler;
    return {};
}

void Shell::open_external(std::string address) const {
    // Without an opener the address is silently ignored.
    if (!m_opener) return;
    // The task holds its own copies of the opener and the address, not the shell's fields.
    spawn_command_task([opener = m_opener, address = std::move(address)] { opener(address); });
}

void Shell::window_created(std::string label, std::vector<std::string> webview_labels) {
    std::lock_guard lock(m_windows_mutex);
    m_windows.push_back({std::move(label), std::move(webview_labels)});
}

void Shell::window_destroyed(const std::string& label) {
    std::vector<std::string> gone;
    {
        std::lock_guard lock(m_windows_mutex);
        // Every record with this label goes, duplicates included, and their web views are
        // gathered.
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->label == label) {
                gone.insert(gone.end(), it->webviews.begin(), it->webviews.end());
                it = m_windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Listeners are removed after the lock is released, so the event registry is never called with
    // the window mutex held.
    for (const auto& webview : gone) m_events.remove_webview(webview);
}

void Shell::document_replaced(const std::string& webview_label) {
    m_events.remove_webview(webview_label);
}

std::optional<std::string> Shell::window_of_webview(std::string_view webview_label) const {
    std::lock_guard lock(m_windows_mutex);
    for (const auto& w : m_windows) {
        // A window with views {"main"} under label "main" gives "main". With {"main","side"} it
        // gives nothing, even for "main".
        bool hosts = false, all_same = true;
        for (const auto& v : w.webviews) {
            if (v == webview_label) hosts = true;
            if (v != w.label) all_same = false;
        }
        if (hosts) {
            if (!all_same) return std::nullopt;
            return w.label;
        }
    }
    return std::nullopt;
}

void Shell::handle_ipc(std::string_view message_json, const CallerInfo& caller, Responder responder,
                       std::size_t readable_past_end, std::vector<std::string> large) {
    // An absent result means the key did not match. A present error means the message was
    // malformed and is answered.
    auto message = parse_ipc_message(message_json, m_invoke_key, readable_past_end, std::move(large));
    // Without the current key a message never reaches the dispatcher and is never answered.
    if (!message) return;
    if (!*message) {
        responder.respond(message->error());
        return;
    }
    route_call(std::move(message->value()), caller, std::move(responder));
}

void Shell::route_call(IpcMessage message, const CallerInfo& caller, Responder responder) {
    CallOrigin origin{is_local_origin(caller.page_url, m_identity.scheme), caller.page_url};
    const std::string& name = message.cmd;
    bool is_facility_call = name.compare(0, plugin_prefix.size(), plugin_prefix) == 0;

    InvokeRequest request{name,
                          std::move(message.body),
                          caller.window_label,
                          caller.webview_label,
                          AppHandle(*this),
                          std::move(responder)};

    // Local pages reach application commands without an ACL check, unless the grant demands one
    // for them.
    if (!is_facility_call && origin.local && (!m_grant || !m_grant->own_command_grant)) {
        if (m_dispatcher && m_dispatcher(request)) return;
        respond_to_invoke(request, Error{"Command " + name + " not found"});
        return;
    }

    // The grant is set once before the loop starts and never changes.
    static const PermissionGrant empty;
    // With no grant set, an empty grant is checked instead.
    AclDecision decision =
        check_call(m_grant ? *m_grant : empty, name, caller.window_label, caller.webview_label, origin);
    if (!decision.allowed) {
        respond_to_invoke(request, Error{decision.refusal});
        return;
    }
    if (!is_facility_call) {
        if (m_dispatcher && m_dispatcher(request)) return;
        respond_to_invoke(request, Error{"Command " + name + " not found"});
        return;
    }

    // "plugin:fs|read" gives facility "fs" and command "read". Without '|' the command is empty.
    std::string rest = name.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    std::string facility_id = rest.substr(0, bar);
    std::string command = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    Facility* target = facility(facility_id);
    if (!target) {
        respond_to_invoke(request, Error{"plugin " + facility_id + " not found"});
        return;
    }
    if (!target->knows(command)) {
        respond_to_invoke(request, Error{"Command " + command + " not found"});
        return;
    }
    // The matching ACL entries go with the request, for the facility to apply.
    target->handle(command, std::move(request), decision.entries);
}

bool post_to_event_loop_exit(AppHandle app, int code) {
    return app.shell().backend().request_exit(code);
}

void release_app_resources(AppHandle app) {
    app.shell().backend().release_app_resources();
}

void exit_process(int code) {
    // Detached workers may still be inside the shell or anything else that static destructors
    // would tear down, so none of those runs: what is buffered is written out, then the process
    // ends with whatever the other threads were doing.
    std::fflush(nullptr);
    // std::_Exit skips atexit handlers and static destructors. The fflush above is therefore the
    // only flush.
    std::_Exit(code);
}

}  // namespace shell
