// Threads with a chosen stack: the body runs apart, the join waits for it, and the stack is the
// size asked for.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/base_names.h"

namespace brivel::testing {
namespace {

TEST(SpawnThread, JoinReturnsAfterTheBodyOnItsOwnThread) {
    std::thread::id body_thread;
    int result = 0;
    auto thread = spawn_thread(1 << 20, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        body_thread = std::this_thread::get_id();
        result = 42;
    });
    ASSERT_TRUE(thread.ok()) << thread.error_text();
    join_thread(std::move(*thread));
    EXPECT_EQ(result, 42);
    EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(SpawnThread, StackHoldsTheSizeAskedFor) {
    for (std::size_t size : {std::size_t{256} << 10, std::size_t{8} << 20, std::size_t{64} << 20}) {
        std::size_t got = 0;
        auto thread = spawn_thread(size, [&] {
            pthread_attr_t attr;
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
            pthread_attr_getstacksize(&attr, &got);
            pthread_attr_destroy(&attr);
            // Touch the far end: a smaller stack would end in a fault here.
            volatile std::uint8_t deep[128 << 10];
            deep[0] = 1;
            deep[sizeof deep - 1] = 1;
        });
        ASSERT_TRUE(thread.ok()) << thread.error_text();
        join_thread(std::move(*thread));
        EXPECT_GE(got, size) << "asked for " << size;
    }
}

TEST(SpawnThread, AStackTheSystemCannotGiveIsTheSystemsError) {
    std::atomic<bool> ran{false};
    auto thread = spawn_thread(SIZE_MAX / 2, [&] { ran = true; });
    ASSERT_FALSE(thread.ok());
    EXPECT_FALSE(thread.error_text().empty());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace brivel::testing
