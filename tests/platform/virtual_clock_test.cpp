/*
 * Moves a simulated clock by hand, so timers and time limits are checked without sleeping through
 * them; the wait that must time out runs in a second thread while the test's own thread advances
 * the time.
 */
#include "platform/sim/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace tessel_platform;

TEST(VirtualClock, RunsTimersInDueOrderAtTheirOwnTime) {
    VirtualClock clock;
    std::vector<std::pair<int, std::int64_t>> ran;
    // `tag` is copied because the parameter is gone by the time the timer runs.
    auto at = [&](int tag) { return [&, tag] { ran.emplace_back(tag, clock.millis_since({})); }; };
    // Scheduled before the earlier timer, so running in insertion order would fail.
    clock.call_after(500ms, at(2));
    clock.call_after(499ms, at(1));
    TimerId cancelled = clock.call_after(300ms, at(9));
    EXPECT_TRUE(clock.cancel(cancelled));
    clock.advance(499ms);
    ASSERT_EQ(ran.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::pair<int, std::int64_t>>{{1, 499}, {2, 500}}));
    EXPECT_FALSE(clock.cancel(cancelled));
}

TEST(VirtualClock, TimersScheduledByATimerRunInTheSameAdvance) {
    VirtualClock clock;
    int count = 0;
    std::function<void()> again = [&] {
        // Runs at 100, 200 and 300 ms; the third run schedules nothing, which leaves none pending.
        if (++count < 3) clock.call_after(100ms, again);
    };
    clock.call_after(100ms, again);
    clock.advance(1s);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(VirtualClock, WaitEndsOnNotifyOrWhenTimeIsAdvancedPastItsLimit) {
    VirtualClock clock;
    Wakeup wake;
    wake.notify();
    EXPECT_TRUE(clock.wait_for(wake, 300ms));  // an earlier notify is not lost

    std::atomic<bool> finished{false};
    // Starts true, so only the wait's own result can make it false.
    bool woken = true;
    std::thread waiter([&] {
        woken = clock.wait_for(wake, 300ms);
        finished = true;
    });
    // A single advance could come before the waiter starts waiting, so time keeps moving until it
    // returns.
    while (!finished) {
        clock.advance(100ms);  // eventually passes the waiter's limit
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_FALSE(woken);
}
