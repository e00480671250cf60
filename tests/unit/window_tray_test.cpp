// Window commands, the dashboard opener, the shortcut and tray handlers against the fake backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/services.h"
#include "app/tray_shortcut.h"
#include "app/window_commands.h"
#include "brivel/settings.h"
#include "call_helper.h"

namespace brivel::testing {
namespace {

using Ops = std::vector<std::string>;

// Wires the shell to app::dispatch_command. The context's default window icon is the zeroed 16x16
// buffer, and the services hold the system screen source and the launcher member that later tests
// replace.
struct WindowApp : FakeApp {
    WindowApp() {
        shell.set_command_dispatcher(app::dispatch_command);
        context.default_window_icon = {16, 16, icon};
        shell.set_context(&context);
        shell.register_state(
            std::make_shared<app::AppServices>(app::AppServices{platform::system_screen_source(), launcher}));
    }
    // Draining runs the requests the action posted, so ops made off the main thread show up in the
    // returned list.
    Ops ops_after(const std::function<void()>& act) {
        act();
        backend.drain();
        return backend.ops();
    }
    // Four bytes per pixel for a 16x16 icon, zero-filled.
    std::array<std::uint8_t, 16 * 16 * 4> icon{};
    shell::ApplicationContext context;
    platform::Launcher launcher;
};

// Toggle always queries visibility first: it hides a visible main, and shows then focuses a hidden
// one. Resize keeps width 680 and takes the given height. Entering fullscreen also focuses,
// exiting does not. Every command answers null.
TEST(WindowCommands, StepsWhileMainExists) {
    struct Case {
        const char* command;
        Json args;
        bool visible;
        Ops ops;
    };
    const Case cases[] = {
        {"toggle_window", Json::object(), true, {"is_visible main", "hide main"}},
        {"toggle_window", Json::object(), false, {"is_visible main", "show main", "focus main"}},
        {"resize_window", Json{{"height", 56}}, true, {"size:680x56 main"}},
        {"resize_window", Json{{"height", 520}}, true, {"size:680x520 main"}},
        {"enter_fullscreen", Json::object(), true, {"fullscreen:on main", "focus main"}},
        {"exit_fullscreen", Json::object(), true, {"fullscreen:off main"}},
    };
    for (const auto& c : cases) {
        WindowApp a;
        // The fake's answer to the visibility query for main in this case.
        a.backend.m_visible["main"] = c.visible;
        Answer answer;
        auto ops = a.ops_after([&] { answer = call(a.shell, c.command, c.args); });
        EXPECT_TRUE(answer.ok) << c.command;
        EXPECT_EQ(answer.value, Json(nullptr)) << c.command;
        EXPECT_EQ(ops, c.ops) << c.command;
    }
}

// With main destroyed, each window command resolves null and records no op.
TEST(WindowCommands, MainClosedChangesNothing) {
    WindowApp a;
    a.shell.window_destroyed("main");
    for (const char* cmd : {"toggle_window", "enter_fullscreen", "exit_fullscreen"})
        EXPECT_EQ(call(a.shell, cmd).value, Json(nullptr)) << cmd;
    EXPECT_EQ(call(a.shell, "resize_window", Json{{"height", 56}}).value, Json(nullptr));
    // The argument is read before the window is looked for.
    EXPECT_FALSE(call(a.shell, "resize_window").ok);
    // A negative height is rejected like a missing one, even with no window.
    EXPECT_FALSE(call(a.shell, "resize_window", Json{{"height", -1}}).ok);
    a.backend.drain();
    EXPECT_TRUE(a.backend.ops().empty());
}

// A window labelled main that also carries a webview labelled "sidebar" is not taken as the main
// window, so toggle quietly does nothing.
TEST(WindowCommands, WindowWhoseWebViewsCarryOtherLabelsDoesNotCount) {
    WindowApp a;
    a.shell.window_destroyed("main");
    a.shell.window_created("main", {"main", "sidebar"});
    EXPECT_FALSE(app::find_main_window(shell::AppHandle(a.shell)));
    EXPECT_EQ(call(a.shell, "toggle_window").value, Json(nullptr));
}

TEST(WindowCommands, FailedRequestsRejectAndStopTheSteps) {
    WindowApp a;
    // With the loop gone every request fails, and the rejection text names the event loop.
    a.backend.m_loop_gone = true;
    // The failed visibility query counts as not visible; the failed show stops before the focus.
    auto toggle = call(a.shell, "toggle_window");
    EXPECT_FALSE(toggle.ok);
    EXPECT_NE(toggle.value.get<std::string>().find("event loop"), std::string::npos);
    EXPECT_FALSE(call(a.shell, "enter_fullscreen").ok);
    EXPECT_FALSE(call(a.shell, "resize_window", Json{{"height", 56}}).ok);
}

// Both modes return the show's error. With stop, nothing more is posted; with go_on, the focus is
// still posted and runs on drain.
TEST(WindowRequests, AfterAFailedShowTheCommandsStopAndTheHandlersGoOn) {
    struct Case {
        app::AfterFailure after_failure;
        Ops ops;
    };
    const Case cases[] = {
        {app::AfterFailure::stop, {}},
        {app::AfterFailure::go_on, {"focus main"}},
    };
    for (const auto& c : cases) {
        WindowApp a;
        auto window = app::find_main_window(shell::AppHandle(a.shell));
        ASSERT_TRUE(window);
        // Off the main thread every request is posted; the show's post fails.
        a.backend.m_failing_posts = 1;
        auto brought = app::bring_forward(*window, c.after_failure);
        ASSERT_FALSE(brought);
        EXPECT_FALSE(brought.error_text().empty());
        a.backend.drain();
        EXPECT_EQ(a.backend.ops(), c.ops);
    }
}

// A launcher script of the test's own, put in the app's services.
struct Launcher {
    // The script path carries the process id, so test processes running at once use different
    // files. Owner-all permissions make it executable, and the app's launcher is pointed at it.
    Launcher(WindowApp& a, const std::string& body) {
        path = std::filesystem::temp_directory_path() / ("brivel-launcher-" + std::to_string(::getpid()));
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        a.launcher = platform::Launcher(path.string());
    }
    // Removes the script when the test ends.
    ~Launcher() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

// The script sleeps before writing its first argument, and the marker is read right after the call
// returns. That only passes if open_dashboard waits for the launcher to exit. The argument must be
// the dashboard URL.
TEST(Dashboard, AnswersAfterTheLauncherEnds) {
    WindowApp a;
    auto marker = std::filesystem::temp_directory_path() / ("brivel-opened-" + std::to_string(::getpid()));
    // Removes any stale marker so a leftover file cannot pass the check.
    std::filesystem::remove(marker);
    Launcher l(a, "sleep 0.2; echo \"$1\" > " + marker.string());
    auto answer = call(a.shell, "open_dashboard");
    EXPECT_EQ(answer.value, Json(nullptr));
    std::ifstream in(marker);
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, settings::dashboard_url);
    std::filesystem::remove(marker);
}

// An exit status of 1 rejects with the quoted launcher path and URL, followed by "failed with" and
// the status.
TEST(Dashboard, FailingLauncherGivesItsCommandLineAndStatus) {
    WindowApp a;
    Launcher l(a, "exit 1");
    auto answer = call(a.shell, "open_dashboard");
    ASSERT_FALSE(answer.ok);
    auto text = answer.value.get<std::string>();
    EXPECT_EQ(text.rfind("Launcher \"" + l.path.string() + "\" \"" + std::string(settings::dashboard_url) +
                             "\" failed with ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("1"), std::string::npos);
}

TEST(Dashboard, LauncherThatCannotStartGivesTheSystemText) {
    WindowApp a;
    // No such file gives the system's message text, unchanged, as the error.
    a.launcher = platform::Launcher("/nonexistent/launcher");
    auto r = app::open_dashboard_page(shell::AppHandle(a.shell));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error_text(), "No such file or directory");
}

// What the process set in its environment for itself does not reach the launcher; the rest does.
TEST(Dashboard, LauncherGetsTheEnvironmentLessTheWithheldVariables) {
    // Set while the test has no thread of its own yet.
    for (const char* name : {"BRIVEL_TEST_OWN", "BRIVEL_TEST_OWN_TOO", "BRIVEL_TEST_USERS"})
        setenv(name, "1", 1);  // NOLINT(concurrency-mt-unsafe)
    WindowApp a;
    auto seen = std::filesystem::temp_directory_path() / ("brivel-environment-" + std::to_string(::getpid()));
    Launcher l(a, "env > " + seen.string());
    // The second argument lists withheld names. BRIVEL_TEST_ABSENT was never set, so withholding
    // an unset name must not break the launch.
    a.launcher = platform::Launcher(l.path.string(), {"BRIVEL_TEST_OWN", "BRIVEL_TEST_ABSENT"});
    ASSERT_TRUE(app::open_dashboard_page(shell::AppHandle(a.shell)));
    std::ifstream in(seen);
    std::set<std::string> names;
    // A variable's name is the text before the first '=' on its line.
    for (std::string line; std::getline(in, line);) names.insert(line.substr(0, line.find('=')));
    std::filesystem::remove(seen);
    EXPECT_EQ(names.count("BRIVEL_TEST_OWN"), 0u);
    // A longer name that starts with a withheld one is another variable.
    EXPECT_EQ(names.count("BRIVEL_TEST_OWN_TOO"), 1u);
    EXPECT_EQ(names.count("BRIVEL_TEST_USERS"), 1u);
    EXPECT_EQ(names.count("PATH"), 1u);
}

// Only a press of the capture shortcut acts: it shows and focuses main, then emits hotkey-capture
// with a null payload to listener callback 7. A release and a different shortcut do nothing.
TEST(Hotkey, PressShowsFocusesThenAnnounces) {
    WindowApp a;
    a.backend.m_visible["main"] = false;
    a.shell.events().listen("hotkey-capture", "main", 7);
    auto app = shell::AppHandle(a.shell);
    auto ops = a.ops_after([&] {
        a.backend.run_on_main([&] {
            app::handle_capture_hotkey(app, app::capture_shortcut(), shell::ShortcutState::pressed);
            app::handle_capture_hotkey(app, app::capture_shortcut(), shell::ShortcutState::released);
            app::handle_capture_hotkey(app, {shell::Shortcut::control, "X"}, shell::ShortcutState::pressed);
        });
    });
    EXPECT_EQ(ops, (Ops{"show main", "focus main"}));
    auto delivered = a.backend.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].callback, 7u);
    EXPECT_EQ(delivered[0].data["event"], "hotkey-capture");
    EXPECT_EQ(delivered[0].data["payload"], Json(nullptr));
}

// With main destroyed, a press records no op and delivers no event, even with a listener
// registered.
TEST(Hotkey, MainClosedSendsNothing) {
    WindowApp a;
    a.shell.events().listen("hotkey-capture", "main", 7);
    a.shell.window_destroyed("main");
    a.backend.run_on_main([&] {
        app::handle_capture_hotkey(shell::AppHandle(a.shell), app::capture_shortcut(),
                                   shell::ShortcutState::pressed);
    });
    EXPECT_TRUE(a.backend.ops().empty());
    EXPECT_TRUE(a.backend.delivered().empty());
}

// Only a left-button click ending in up toggles. Right clicks, left down, double clicks and enter
// are ignored. The first toggle hides, since the fake reports main as visible unless told
// otherwise.
TEST(Tray, LeftReleaseTogglesEverythingElseIsIgnored) {
    using E = shell::TrayEvent;
    WindowApp a;
    auto app = shell::AppHandle(a.shell);
    auto click = [&](E e) { a.backend.run_on_main([&] { app::handle_tray_click(app, e); }); };
    click({E::Kind::click, E::Button::right, E::ButtonState::up, ""});
    click({E::Kind::click, E::Button::left, E::ButtonState::down, ""});
    click({E::Kind::double_click, E::Button::left, E::ButtonState::up, ""});
    click({E::Kind::enter, E::Button::left, E::ButtonState::up, ""});
    EXPECT_TRUE(a.backend.ops().empty());
    click({E::Kind::click, E::Button::left, E::ButtonState::up, ""});
    click({E::Kind::click, E::Button::left, E::ButtonState::up, ""});
    EXPECT_EQ(a.backend.ops(),
              (Ops{"is_visible main", "hide main", "is_visible main", "show main", "focus main"}));
}

// Menu ids match exactly, so "Quit" is ignored and a single exit with code 0 is recorded.
TEST(Tray, QuitAsksTheLoopToExitWithZero) {
    WindowApp a;
    a.backend.run_on_main([&] { app::handle_tray_menu(shell::AppHandle(a.shell), "quit"); });
    a.backend.run_on_main([&] { app::handle_tray_menu(shell::AppHandle(a.shell), "Quit"); });
    EXPECT_EQ(a.backend.ops(), (Ops{"exit:0"}));
}

// With the loop gone, quit ends the process with code 0 at once. EXPECT_EXIT runs the block in a
// child process.
TEST(TrayDeathTest, QuitWithTheLoopGoneExitsZeroAtOnce) {
    EXPECT_EXIT(
        {
            WindowApp a;
            a.backend.m_loop_gone = true;
            app::handle_tray_menu(shell::AppHandle(a.shell), "quit");
        },
        ::testing::ExitedWithCode(0), "");
}

// The shortcut is unregistered before it is registered; the third op is not checked. The tray id
// starts with the process id and a dash. The 16-pixel icon matches the context's default window
// icon, and the menu is Open Dashboard, a separator, then Quit Brivel.
TEST(Setup, RegistersTheShortcutAndBuildsTheMenuIcon) {
    WindowApp a;
    Result<void> r;
    a.backend.run_on_main([&] { r = app::setup_tray_and_shortcut(shell::AppHandle(a.shell)); });
    ASSERT_TRUE(r);
    auto ops = a.backend.ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0], "unregister_shortcut");
    EXPECT_EQ(ops[1], "register_shortcut");
    ASSERT_EQ(a.backend.trays.size(), 1u);
    const auto& tray = a.backend.trays[0];
    EXPECT_EQ(tray.id.rfind(std::to_string(::getpid()) + "-", 0), 0u);
    EXPECT_EQ(tray.tooltip, "Brivel - grab.tag.keep");
    ASSERT_TRUE(tray.icon);
    EXPECT_EQ(tray.icon->width, 16u);
    EXPECT_TRUE(tray.menu_on_left_click);
    ASSERT_TRUE(tray.menu);
    ASSERT_EQ(tray.menu->items.size(), 3u);
    EXPECT_EQ(tray.menu->items[0].id, "dashboard");
    EXPECT_EQ(tray.menu->items[0].text, "Open Dashboard");
    EXPECT_EQ(tray.menu->items[1].kind, shell::MenuItem::Kind::separator);
    EXPECT_EQ(tray.menu->items[2].id, "quit");
    EXPECT_EQ(tray.menu->items[2].text, "Quit Brivel");
    EXPECT_TRUE(tray.on_menu_event && tray.on_tray_event);
}

}  // namespace
}  // namespace brivel::testing
