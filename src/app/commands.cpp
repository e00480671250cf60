#include "app/commands.h"

#include <array>
#include <memory>
#include <string_view>

#include "shell/async_runtime.h"

namespace brivel::app {

namespace {

using Task = void (*)(shell::InvokeRequest&);

struct Command {
    std::string_view name;
    Task task;
};

// By name length, so a name is compared only with the names of its own length.
constexpr std::array<Command, 11> commands{{
    {"sign_out", &sign_out},
    {"save_auth", &save_auth},
    {"trigger_snip", &trigger_snip},
    {"toggle_window", &toggle_window},
    {"resize_window", &resize_window},
    {"upload_capture", &upload_capture},
    {"open_dashboard", &open_dashboard},
    {"exit_fullscreen", &exit_fullscreen},
    {"is_authenticated", &is_authenticated},
    {"enter_fullscreen", &enter_fullscreen},
    {"get_recent_captures", &get_recent_captures},
}};

Task find_task(std::string_view name) {
    if (name.size() < 8 || name.size() > 19) return nullptr;
    for (const auto& c : commands) {
        if (c.name.size() != name.size()) continue;
        if (c.name == name) return c.task;
    }
    return nullptr;
}

}  // namespace

bool dispatch_command(shell::InvokeRequest& request) {
    Task task = find_task(request.name);
    if (!task) return false;
    // The task owns the whole request from here; its handle is dropped at once.
    auto owned = std::make_shared<shell::InvokeRequest>(std::move(request));
    shell::spawn_command_task([task, owned] { task(*owned); });
    return true;
}

}  // namespace brivel::app
