// What the system tells of the running process: its id, and an age that runs with the clock.
#include "shell/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace shell::testing {
namespace {

TEST(ProcessInfo, IdIsTheSystemsProcessId) {
    EXPECT_EQ(current_process_id(), static_cast<unsigned long>(::getpid()));
}

TEST(ProcessInfo, AgeRunsWithTheClock) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    auto before = process_age_ms();
    std::this_thread::sleep_for(milliseconds(200));
    auto after = process_age_ms();
    const double elapsed = duration<double, std::milli>(steady_clock::now() - start).count();
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(*before, 0);
    // The start stays put, so the age grows by the time between the two reads.
    EXPECT_GE(*after - *before, 199);
    EXPECT_LE(*after - *before, elapsed + 1);
}

}  // namespace
}  // namespace shell::testing
