// Ending the process while command tasks still run: the program's shell is a static, and a
// detached worker may be inside it when Quit is chosen (trigger_snip looks for "main" after its
// wait). Nothing the workers use may be torn down under them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "fake_backend.h"
#include "shell/async_runtime.h"
#include "shell/shell.h"

namespace brivel::testing {

namespace {

[[noreturn]] void quit_while_a_worker_looks_for_main() {
    static shell::Shell shell(test_identity());
    // Enough windows that a lookup spends its time walking them.
    for (int i = 0; i < 64; ++i)
        shell.window_created("window-" + std::to_string(i), {"view-" + std::to_string(i)});
    shell.window_created("main", {"main"});
    static std::atomic<bool> inside{false};
    shell::spawn_command_task([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (;;) {
            (void)shell.window_of_webview("main");
            inside.store(true);
        }
    });
    while (!inside.load()) std::this_thread::yield();
    shell::exit_process(0);
}

}  // namespace

TEST(ExitProcess, EndsWithItsCodeAndLeavesTheShellToTheWorkersStillInsideIt) {
    // Each run is its own child process; a torn-down shell shows as a crash or a sanitizer report.
    for (int run = 0; run < 50; ++run)
        EXPECT_EXIT(quit_while_a_worker_looks_for_main(), ::testing::ExitedWithCode(0), ::testing::IsEmpty())
            << "run " << run;
}

// What the process wrote before its end is not lost with it (the start-up trace is such a file).
TEST(ExitProcess, WritesOutWhatIsBuffered) {
    const std::string path = ::testing::TempDir() + "exit_process_buffered.txt";
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            std::FILE* file = std::fopen(path.c_str(), "w");
            std::fputs("written before the end", file);
            shell::exit_process(3);
        },
        ::testing::ExitedWithCode(3), "");
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "written before the end");
    std::remove(path.c_str());
}

}  // namespace brivel::testing
