/*
 * Keeps the page listeners of each event in a mutex-guarded list and delivers emitted events to
 * them. deliver checks the name, takes a snapshot of the matching listeners, and runs the sends on
 * the backend's main thread, either at once or by posting them. Each send re-checks that its
 * listener is still registered, so an unlisten or remove_webview in the meantime stops delivery to
 * it.
 */
#include "shell/events.h"

#include <algorithm>

#include "shell/command_args.h"
#include "shell/shell.h"

namespace shell {

// For example "window:resized" and "a/b-c_1" pass, while "", "my event" (space) and "é" (bytes
// outside ASCII) fail.
bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

std::uint32_t EventRegistry::listen(std::string event, std::string webview_label, std::uint64_t handler) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1 and grow by one per listen call; contains and unlisten find a listener by
    // this id.
    std::uint32_t id = m_next++;
    m_listeners.push_back({id, std::move(event), std::move(webview_label), handler});
    return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
    std::lock_guard lock(m_mutex);
    // Both the id and the event must match; an unknown id or a different event leaves the list as
    // it was.
    std::erase_if(m_listeners, [&](const EventListener& l) { return l.id == id && l.event == event; });
}

std::vector<EventListener> EventRegistry::listeners(std::string_view event,
                                                    std::optional<std::string_view> webview_label) const {
    std::lock_guard lock(m_mutex);
    std::vector<EventListener> out;
    for (const auto& l : m_listeners)
        if (l.event == event && (!webview_label || l.webview_label == *webview_label)) out.push_back(l);
    return out;
}

void EventRegistry::remove_webview(std::string_view webview_label) {
    std::lock_guard lock(m_mutex);
    // Every listener with that label goes, whatever its event.
    std::erase_if(m_listeners, [&](const EventListener& l) { return l.webview_label == webview_label; });
}

bool EventRegistry::contains(std::uint32_t id) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [id](const EventListener& l) { return l.id == id; });
}

namespace {

Result<void> deliver(AppHandle app, std::string_view name, Json payload,
                     std::optional<std::string_view> webview_label) {
    if (!is_valid_event_name(name)) return Error{std::string(invalid_event_name_text)};
    Shell& shell = app.shell();
    auto targets = shell.events().listeners(name, webview_label);
    // With no listener nothing is posted to the main thread and the emit still succeeds.
    if (targets.empty()) return success();
    Backend& backend = shell.backend();
    // The payload may be megabytes: it is moved along, and copied once per listener.
    auto send = [&shell, &backend, targets = std::move(targets), name = std::string(name),
                 payload = std::move(payload)]() {
        for (const auto& l : targets) {
            // A listener whose page was replaced while this waited for the loop is gone.
            if (!shell.events().contains(l.id)) continue;
            // Each listener gets its own copy of the payload, wrapped as {"event": name, "id":
            // listener id, "payload": payload}.
            backend.deliver_callback(l.webview_label, l.handler,
                                     Json{{"event", name}, {"id", l.id}, {"payload", payload}});
        }
    };
    // On the main thread the sends run before deliver returns. Elsewhere they are queued, and the
    // success returned only means the post was accepted.
    if (backend.on_main_thread()) {
        send();
        return success();
    }
    if (!backend.post_to_main(std::move(send))) return Error{"failed to send the event to the event loop"};
    return success();
}

}  // namespace

Result<void> emit_event(AppHandle app, std::string_view name, Json payload) {
    return deliver(app, name, std::move(payload), std::nullopt);
}

// The label comes before the name here, while deliver takes the label last.
Result<void> emit_event_to(AppHandle app, std::string_view webview_label, std::string_view name,
                           Json payload) {
    return deliver(app, name, std::move(payload), webview_label);
}

}  // namespace shell
