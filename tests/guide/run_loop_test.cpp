/*
 * Drives a run loop on a virtual clock: the tests schedule repeating, single and posted steps,
 * move time by hand and compare what ran and at which millisecond. The loop and the fixture share
 * one clock, so advancing the loop also moves the times that note() records. Steps wait until time
 * is advanced or run_due is called.
 */
#include <gtest/gtest.h>

#include "platform/sim/guide_virtual_run_loop.h"

using namespace tessel_platform;
using namespace std::chrono_literals;

namespace {

struct RunLoopTest : ::testing::Test {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    sim::VirtualRunLoop loop{clock};
    std::vector<std::pair<std::string, std::int64_t>> ran;
    auto note(std::string tag) {
        return [this, tag] { ran.emplace_back(tag, clock->millis_since({})); };
    }
};

TEST_F(RunLoopTest, RepeatingTimersFireEveryPeriodFromTheirStart) {
    TimerId poll = loop.every(500ms, note("poll"));
    loop.after(1200ms, note("step"));
    loop.advance(499ms);
    EXPECT_TRUE(ran.empty());
    // 499 + 1101 = 1600, so the poll is due at 500, 1000 and 1500 with the step between them at
    // 1200; the next poll, at 2000, stays outside.
    loop.advance(1101ms);
    EXPECT_EQ(ran, (decltype(ran){{"poll", 500}, {"poll", 1000}, {"step", 1200}, {"poll", 1500}}));
    loop.cancel(poll);
    loop.advance(2s);
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_EQ(loop.scheduled_count(), 0u);
}

TEST_F(RunLoopTest, ATimerMayCancelItselfAndStepsCanBeCancelled) {
    TimerId self = 0;
    int runs = 0;
    // self is captured by reference because the id exists only once every() has returned.
    self = loop.every(100ms, [&] {
        if (++runs == 2) loop.cancel(self);
    });
    TimerId step = loop.after(150ms, note("never"));
    loop.cancel(step);
    // Cancelling a second time, or cancelling id 0, must have no effect.
    loop.cancel(step);
    loop.cancel(0);
    loop.advance(1s);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(ran.empty());
}

TEST_F(RunLoopTest, PostedStepsRunInOrderAtTheNextTurn) {
    loop.post(note("a"));
    loop.post(note("b"));
    EXPECT_TRUE(ran.empty());
    loop.run_due();
    EXPECT_EQ(ran, (decltype(ran){{"a", 0}, {"b", 0}}));
}

TEST_F(RunLoopTest, ALoopThatIsGoneLeavesItsTimersSilent) {
    int runs = 0;
    {
        sim::VirtualRunLoop gone(clock);
        gone.every(100ms, [&] { ++runs; });
        gone.post([&] { ++runs; });
    }
    clock->advance(1s);
    EXPECT_EQ(runs, 0);
}

}  // namespace
