/*
 * Holds the main-window helpers shared by the shortcut, the tray and the commands, plus the window
 * command bodies. Each command answers once, with null on success or with the first error. A
 * missing main window is answered with null, not with an error.
 */
#include "app/window_commands.h"

#include "app/commands.h"
#include "app/services.h"
#include "brivel/settings.h"
#include "platform/base_names.h"
#include "shell/command_args.h"
#include "shell/shell.h"

namespace brivel::app {

using shell::respond_to_invoke;

namespace {
constexpr std::uint32_t toolbar_width = 680;
const Json null_answer = Json(nullptr);

// Turns a window result into a command answer: its error, or JSON null.
Result<Json> answer(const Result<void>& r) {
    if (!r) return r.error();
    return null_answer;
}
}  // namespace

std::optional<shell::WindowHandle> find_main_window(shell::AppHandle app) {
    return shell::get_webview_window(app, main_window_label);
}

Result<void> open_dashboard_page(shell::AppHandle app) {
    auto services = app.shell().lookup_state<AppServices>();
    // start_application registers the services before the loop runs; if they are missing, this
    // call ends the program.
    if (!services) fault("the program's services were never registered");
    return services->launcher.open_url(std::string(settings::dashboard_url));
}

Result<void> bring_forward(const shell::WindowHandle& window, AfterFailure after_failure) {
    auto shown = shell::show_window(window);
    // With stop, a failed show is returned without trying to focus. With go_on, focus is still
    // tried, but the show error is what gets returned: if show fails and focus succeeds, the
    // answer is show's error.
    if (!shown && after_failure == AfterFailure::stop) return shown;
    auto focused = shell::focus_window(window);
    return shown ? focused : shown;
}

Result<void> toggle_visibility(const shell::WindowHandle& window, AfterFailure after_failure) {
    auto visible = shell::is_window_visible(window);
    // The window is hidden only when the query succeeds and reports it visible.
    if (visible.ok() && *visible) return shell::hide_window(window);
    // Not visible, or the query failed: bring it back.
    return bring_forward(window, after_failure);
}

void toggle_window(shell::InvokeRequest& request) {
    auto window = find_main_window(request.app);
    if (!window) return respond_to_invoke(request, null_answer);
    respond_to_invoke(request, answer(toggle_visibility(*window, AfterFailure::stop)));
}

void resize_window(shell::InvokeRequest& request) {
    auto height = shell::read_command_arg<std::uint32_t>("resize_window", "height", request);
    // The height is read before the window is looked up, so a bad height is an error even when
    // there is no window.
    if (!height) return respond_to_invoke(request, height.error());
    auto window = find_main_window(request.app);
    if (!window) return respond_to_invoke(request, null_answer);
    respond_to_invoke(request, answer(shell::set_window_size(*window, {toolbar_width, *height})));
}

void enter_fullscreen(shell::InvokeRequest& request) {
    auto window = find_main_window(request.app);
    if (!window) return respond_to_invoke(request, null_answer);
    // If the switch to fullscreen fails, its error is the answer and focusing is skipped.
    if (auto on = shell::set_window_fullscreen(*window, true); !on)
        return respond_to_invoke(request, on.error());
    respond_to_invoke(request, answer(shell::focus_window(*window)));
}

void exit_fullscreen(shell::InvokeRequest& request) {
    auto window = find_main_window(request.app);
    if (!window) return respond_to_invoke(request, null_answer);
    respond_to_invoke(request, answer(shell::set_window_fullscreen(*window, false)));
}

void open_dashboard(shell::InvokeRequest& request) {
    respond_to_invoke(request, answer(open_dashboard_page(request.app)));
}

}  // namespace brivel::app
