#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"

using namespace tessel_platform;

TEST(RealClock, TimerFiresAndCancelledTimerDoesNot) {
    auto clock = real_clock();
    std::atomic<int> fired{0};
    Wakeup go, done;
    // The first timer holds the clock's one thread until the others are set up, so the timer
    // cancelled below cannot have run yet, however slowly this test gets to cancel it.
    clock->call_after(0ms, [&] { clock->wait_for(go, 5s); });
    TimerId cancelled = clock->call_after(1ms, [&] { fired += 100; });
    EXPECT_TRUE(clock->cancel(cancelled));
    clock->call_after(2ms, [&] {
        fired += 1;
        done.notify();
    });
    go.notify();
    EXPECT_TRUE(clock->wait_for(done, 5s));
    EXPECT_EQ(fired.load(), 1);
}
