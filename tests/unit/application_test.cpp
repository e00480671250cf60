// The shell's start-up sequence over the fake backend: what runs before the loop, what waits for
// its ready event, and which failures end the start.
#include "shell/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "fake_backend.h"
#include "shell/facilities/manifests.h"
#include "shell/startup_trace.h"

namespace brivel::testing {

namespace {

// Which facilities the shell has at a moment: "core" once the core ones are in, then each enabled
// one that is in, in the facility list's order.
std::string facilities_of(const shell::Shell& shell) {
    std::string present;
    bool core = true;
    for (const shell::FacilityManifest& m : shell::facility_manifests())
        if (m.core && !shell.facility(m.id)) core = false;
    if (core) present = "core";
    for (const shell::EnabledFacility& enabled : shell.enabled_facilities())
        if (shell.facility(enabled.id)) present += (present.empty() ? "" : " ") + enabled.id;
    return present.empty() ? "none" : present;
}

// The start-up trace's marks, without their times.
std::string marks_in(const std::string& trace) {
    std::ifstream in(trace);
    std::string marks;
    for (std::string line; std::getline(in, line);) marks += line.substr(line.find(' ') + 1) + ", ";
    return marks;
}

// Records which facilities the shell has when the tray icon is built and when the loop runs, and
// prints what the backend did and the trace's marks when the sequence releases the app's
// resources, the last step before the process exits.
class ReportingBackend : public FakeBackend {
  public:
    shell::Result<void> build_tray_icon(shell::TrayBuilder builder) override {
        record("facilities", facilities_of(*m_shell));
        return FakeBackend::build_tray_icon(std::move(builder));
    }
    int run_loop() override {
        record("facilities", facilities_of(*m_shell));
        return FakeBackend::run_loop();
    }
    void release_app_resources() override {
        FakeBackend::release_app_resources();
        std::string line;
        for (const std::string& op : ops()) line += op + ", ";
        std::cerr << "ops: " << line << "\n";
        if (!m_trace.empty()) std::cerr << "marks: " << marks_in(m_trace) << "\n";
    }
    const shell::Shell* m_shell = nullptr;
    std::string m_trace;
};

class FakeToolkit : public shell::Toolkit {
  public:
    shell::Result<void> init() override {
        if (m_init_failure) return shell::Error{*m_init_failure};
        backend.record("event_loop", "");
        return shell::success();
    }
    shell::ToolkitBackend& make_backend(shell::Shell& shell, const shell::ApplicationContext&) override {
        m_made = true;
        backend.m_shell = &shell;
        return backend;
    }
    ReportingBackend backend;
    std::optional<std::string> m_init_failure;
    bool m_made = false;
};

shell::WindowEntry window(std::string label, bool create = true) {
    shell::WindowEntry entry;
    entry.label = std::move(label);
    entry.create = create;
    return entry;
}

// Three windows, the middle one not created at start; a tray icon with the default id.
shell::ApplicationContext three_windows() {
    shell::ApplicationContext context;
    context.config.windows = {window("main"), window("later", false), window("overlay")};
    context.config.tray = shell::TrayEntry{};
    return context;
}

void run(shell::Shell& shell, FakeToolkit& toolkit, shell::ApplicationContext context) {
    shell::Error error = shell::run_application(shell, std::move(context), toolkit);
    std::cerr << "returned: " << error.message << "\n";
    std::exit(99);  // NOLINT(concurrency-mt-unsafe): a death test's child
}

}  // namespace

TEST(StartupSequence, LoopCoreFacilitiesTrayEnabledFacilitiesThenWindowsInOrderAtReadyThenTheSetupStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string trace = ::testing::TempDir() + "startup-trace-" + std::to_string(getpid());
            std::remove(trace.c_str());
            shell::open_startup_trace(trace.c_str());
            shell::Shell shell(test_identity());
            for (const char* id : {"shell", "dialog"}) shell.enable_facility({id, {}});
            shell.enable_facility(
                {"global-shortcut", [](shell::AppHandle, const shell::Shortcut&, shell::ShortcutState) {}});
            FakeToolkit toolkit;
            toolkit.backend.m_trace = trace;
            toolkit.backend.m_loop_exit_code = 7;
            shell.set_setup_step([&toolkit](shell::AppHandle) {
                toolkit.backend.record("setup", "");
                return shell::success();
            });
            run(shell, toolkit, three_windows());
        },
        ::testing::ExitedWithCode(7),
        "ops: event_loop, web_context, facilities core, build_tray_icon main, "
        "facilities core shell dialog global-shortcut, loop, create_window main, create_window overlay, "
        "setup, release, \n"
        "marks: event loop created, core facilities set up, web context created, configured tray icon built, "
        "enabled facilities initialised, loop starting, loop ready, setup step done, \n");
}

TEST(StartupSequence, AFailingWindowOrSetupStepIsFatalWithItsText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            shell::Shell shell(test_identity());
            FakeToolkit toolkit;
            toolkit.backend.m_window_failures["overlay"] = "no room for it";
            run(shell, toolkit, three_windows());
        },
        "Failed to setup app: no room for it");
    EXPECT_DEATH(
        {
            shell::Shell shell(test_identity());
            FakeToolkit toolkit;
            shell.set_setup_step(
                [](shell::AppHandle) -> shell::Result<void> { return shell::Error{"no tray"}; });
            run(shell, toolkit, three_windows());
        },
        "Failed to setup app: error encountered during setup hook: no tray");
}

TEST(StartupSequence, AToolkitThatCannotStartIsReturnedBeforeAnyBackendIsMade) {
    shell::Shell shell(test_identity());
    FakeToolkit toolkit;
    toolkit.m_init_failure = "cannot open the display";
    shell::Error error = shell::run_application(shell, three_windows(), toolkit);
    EXPECT_EQ(error.message, "cannot open the display");
    EXPECT_FALSE(toolkit.m_made);
}

}  // namespace brivel::testing
