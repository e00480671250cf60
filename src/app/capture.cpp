// trigger_snip: the toolbar out of the way, a wait, the first display as a PNG in base64, the
// toolbar back, and the outcome as an event. The call itself always answers null.
#include "app/capture.h"

#include <chrono>
#include <limits>
#include <span>
#include <thread>

#include "app/commands.h"
#include "app/services.h"
#include "app/window_commands.h"
#include "platform/base_names.h"
#include "platform/png_encoder.h"
#include "shell/command_args.h"
#include "shell/events.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace brivel::app {

namespace {
// Long enough for the window manager to take the minimised toolbar off the screen.
constexpr auto settle_time = std::chrono::nanoseconds(400'000'000);
}  // namespace

Result<std::string> capture_first_display(platform::ScreenSource& source) {
    auto screens = source.list_screens();
    if (!screens) return Error{std::string(screen_enumeration_prefix) + screens.error_text()};
    if (screens->empty()) return Error{"No screen found"};
    // The system's first, which need not be the primary.
    const platform::DisplayRecord& display = screens->front();

    auto captured = source.capture_screen(display);
    if (!captured) return Error{"capture error: " + captured.error_text()};

    const std::uint64_t w = captured->width, h = captured->height;
    constexpr std::uint64_t max = std::numeric_limits<std::size_t>::max();
    if ((w != 0 && h > max / w / 4) || w * h * 4 > captured->pixels.size())
        return Error{std::string(image_buffer_failure)};
    const std::span<const std::uint8_t> rgba(captured->pixels.data(), static_cast<std::size_t>(w * h * 4));

    auto png = platform::encode_png(rgba, captured->width, captured->height);
    if (!png) return Error{"PNG write error: " + png.error_text()};
    return base64_encode(*png);
}

void trigger_snip(shell::InvokeRequest& request) {
    auto services = shell::lookup_state<AppServices>("trigger_snip", "services", request);
    if (auto main = find_main_window(request.app)) (void)shell::minimize_window(*main);

    // Blocks this worker for the whole wait: the toolbar is gone before the copy starts.
    std::this_thread::sleep_for(settle_time);

    auto image = capture_first_display(services->screen);

    if (auto main = find_main_window(request.app)) {
        (void)shell::unminimize_window(*main);
        (void)shell::show_window(*main);
        (void)shell::focus_window(*main);
        if (image)
            (void)shell::emit_event(request.app, "snip-complete", Json(std::move(*image)));
        else
            (void)shell::emit_event(request.app, "snip-error", Json(image.error_text()));
    }
    shell::respond_to_invoke(request, Json(nullptr));
}

}  // namespace brivel::app
