// Host events to page listeners.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.h"

namespace shell {

// Event names: alphanumerics, '-', '/', ':' and '_', not empty.
bool is_valid_event_name(std::string_view name);
// The error for a name that fails that check.
inline constexpr std::string_view invalid_event_name_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

struct EventListener {
    std::uint32_t id = 0;
    std::string event;
    std::string webview_label;  // the page that listens
    std::uint64_t handler = 0;  // its callback id
};

class EventRegistry {
  public:
    std::uint32_t listen(std::string event, std::string webview_label, std::uint64_t handler);
    void unlisten(std::string_view event, std::uint32_t id);
    // Snapshot of listeners of `event`, optionally only those of one web view.
    std::vector<EventListener> listeners(std::string_view event,
                                         std::optional<std::string_view> webview_label = std::nullopt) const;
    // A page that went away takes its listeners with it.
    void remove_webview(std::string_view webview_label);
    bool contains(std::uint32_t id) const;

  private:
    mutable std::mutex m_mutex;
    std::vector<EventListener> m_listeners;
    std::uint32_t m_next = 1;
};

// Hands the event to every listener of every page; an invalid name is an error.
Result<void> emit_event(AppHandle app, std::string_view name, Json payload);
// Only the listeners in the web view with this label.
Result<void> emit_event_to(AppHandle app, std::string_view webview_label, std::string_view name,
                           Json payload);

}  // namespace shell
