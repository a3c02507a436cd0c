// The simulated window server without a tap, what it keeps of the events it handled, and the
// work other threads hand to its tap's loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/sim/sim_event_tap.h"
#include "platform/sim/virtual_clock.h"
#include "tests/support/eventually.h"

namespace {

using tessel_platform::Event;
using tessel_platform::EventType;
using tessel_platform::sim::SimEventTap;
using tessel_platform::sim::TapTrace;

struct TapWatch {
    tessel_platform::VirtualClock clock;
    SimEventTap events{clock};
    std::vector<TapTrace> delivered;
    int seen_by_tap = 0;

    TapWatch() {
        events.set_observer([this](const TapTrace& t) {
            if (t.kind == TapTrace::Kind::Delivered) delivered.push_back(t);
        });
    }
    tessel_platform::TapHandle make_tap() {
        return events.create_tap(
            tessel_platform::TapLocation::HidEventTap, tessel_platform::TapPlacement::HeadInsert,
            tessel_platform::TapOption::Default, ~std::uint64_t{0}, [this](Event& e) {
                ++seen_by_tap;
                return &e;
            });
    }
    std::size_t direct() const {
        return static_cast<std::size_t>(std::count_if(
            delivered.begin(), delivered.end(), [](const TapTrace& t) { return !t.via_tap; }));
    }
};

// Keys typed while no tap exists reach the applications as they are typed, on the typing
// thread; a tap made afterwards never sees them.
TEST(SimEventTap, WithoutATapEventsReachTheApplicationsAtOnceAndNeverLater) {
    TapWatch w;
    w.events.press_key(0);
    EXPECT_EQ(w.direct(), 1u) << "delivered before anyone asks";
    for (int i = 0; i < 3; ++i)
        w.events.repeat_key(0);
    w.events.release_key(0);
    w.events.press_button(3);
    w.events.release_button(3);
    w.events.post_event(Event::keyboard(EventType::KeyDown, 1, 0));
    EXPECT_EQ(w.direct(), 8u);
    EXPECT_TRUE(w.events.keys_held_by_apps().contains(1));
    w.events.wait_until_idle();

    const auto tap = w.make_tap();
    ASSERT_NE(tap, 0u);
    EXPECT_EQ(w.events.deliver_pending(), 0u) << "nothing waited for the tap";
    EXPECT_EQ(w.seen_by_tap, 0);

    // With a tap whose loop is not running, events wait for it; once it is gone they go on.
    w.events.press_key(2);
    EXPECT_EQ(w.direct(), 8u);
    w.events.release_tap(tap);
    EXPECT_EQ(w.direct(), 9u);
    EXPECT_EQ(w.seen_by_tap, 0);
}

TEST(SimEventTap, ItsRecordsKeepTheNewestEventsOnly) {
    TapWatch w;
    constexpr std::size_t kMost = SimEventTap::kKeptRecords;
    for (std::size_t i = 0; i < kMost + 10; ++i)
        w.events.post_event(
            Event::keyboard(EventType::KeyDown, static_cast<std::uint16_t>(i % 100), 0));
    EXPECT_EQ(w.events.posts().size(), kMost);
    EXPECT_EQ(w.events.posted().front().key_code(), 10);
    const auto delivered = w.events.take_delivered();
    ASSERT_EQ(delivered.size(), kMost);
    EXPECT_EQ(delivered.back().key_code(), (kMost + 9) % 100);
    EXPECT_TRUE(w.events.delivered().empty());
}

}  // namespace

// Work handed to the tap's loop runs on the loop's thread, whether it came before the loop
// started or while it runs; once the loop has ended it is refused at once, not kept until the
// tap goes.
TEST(SimEventTap, WorkForTheLoopRunsOnItsThreadAndAnEndedLoopRefusesIt) {
    TapWatch w;
    const auto tap = w.make_tap();
    std::thread::id ran_on;
    auto early = std::async(std::launch::async, [&] {
        return w.events.run_in_tap_loop(tap, [&] { ran_on = std::this_thread::get_id(); });
    });
    std::thread loop([&] { w.events.run_tap(tap); });
    EXPECT_TRUE(early.get());
    EXPECT_EQ(ran_on, loop.get_id());

    w.events.end_run_loop();
    loop.join();
    bool ran = false;
    auto late = std::async(std::launch::async,
                           [&] { return w.events.run_in_tap_loop(tap, [&] { ran = true; }); });
    EXPECT_TRUE(late.wait_for(tessel_test::kPatience) == std::future_status::ready)
        << "still waiting after its loop ended";
    w.events.release_tap(tap);  // lets a call that waited go
    EXPECT_FALSE(late.get());
    EXPECT_FALSE(ran);
}

// From the loop's own thread the call would wait for itself: it stops the program instead.
TEST(SimEventTapDeathTest, WorkForTheLoopFromItsOwnThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto hand_work_from_the_callback = [] {
        tessel_platform::VirtualClock clock;
        SimEventTap events(clock);
        tessel_platform::TapHandle tap = 0;
        std::atomic<bool> returned{false};
        tap = events.create_tap(
            tessel_platform::TapLocation::HidEventTap, tessel_platform::TapPlacement::HeadInsert,
            tessel_platform::TapOption::Default, ~std::uint64_t{0}, [&](Event& e) {
                events.run_in_tap_loop(tap, [] {});
                returned.store(true);
                return &e;
            });
        std::thread([&] { events.run_tap(tap); }).detach();
        events.press_key(0);
        // A call that wrongly waits never returns either: the child then leaves alive.
        tessel_test::eventually([&] { return returned.load(); });
        std::_Exit(0);
    };
    EXPECT_DEATH(hand_work_from_the_callback(), "run_in_tap_loop called on the tap's own thread");
}
