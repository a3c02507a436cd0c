#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"

using namespace tessel_platform;

TEST(RealClock, TimerFiresAndCancelledTimerDoesNot) {
    auto clock = real_clock();
    std::atomic<int> fired{0};
    Wakeup done;
    TimerId cancelled = clock->call_after(5ms, [&] { fired += 100; });
    clock->call_after(10ms, [&] {
        fired += 1;
        done.notify();
    });
    EXPECT_TRUE(clock->cancel(cancelled));
    EXPECT_TRUE(clock->wait_for(done, 5s));
    EXPECT_EQ(fired.load(), 1);
}
