// The shell's start-up sequence over the fake backend: what runs before the loop, what waits for
// its ready event, and which failures end the start.
#include "shell/application.h"

#include <gtest/gtest.h>

#include <iostream>

#include "fake_backend.h"

namespace brivel::testing {

namespace {

// Prints what the backend did when the sequence releases the app's resources, the last step
// before the process exits.
class ReportingBackend : public FakeBackend {
  public:
    void release_app_resources() override {
        FakeBackend::release_app_resources();
        std::string line;
        for (const std::string& op : ops()) line += op + ", ";
        std::cerr << "ops: " << line << "\n";
    }
};

class FakeToolkit : public shell::Toolkit {
  public:
    shell::Result<void> init() override {
        if (m_init_failure) return shell::Error{*m_init_failure};
        return shell::success();
    }
    shell::ToolkitBackend& make_backend(shell::Shell&, const shell::ApplicationContext&) override {
        m_made = true;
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

TEST(StartupSequence, WindowsWaitForTheLoopAndComeInOrderThenTheSetupStepThenTheLoopsExitCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::Shell shell(test_identity());
            FakeToolkit toolkit;
            toolkit.backend.m_loop_exit_code = 7;
            shell.set_setup_step([&toolkit](shell::AppHandle) {
                toolkit.backend.record("setup", "");
                return shell::success();
            });
            run(shell, toolkit, three_windows());
        },
        ::testing::ExitedWithCode(7),
        "ops: web_context, build_tray_icon main, loop, create_window main, create_window overlay, "
        "setup, release, \n");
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
