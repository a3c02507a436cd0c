// Pending holds are shared by the tap thread (press, release) and the timer thread (the hold
// firing) without a lock: each press is decided exactly once, by its release or by its hold.
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_state.h"

namespace tessel_lib::engine {
namespace {

TEST(PendingHolds, KeepThePendingPressOfEachKey) {
    // 4 has a word of its own; 300 is past the words and lives in the map.
    for (std::uint16_t code : {std::uint16_t{4}, std::uint16_t{300}}) {
        PendingHolds holds;
        EXPECT_FALSE(holds.take(code)) << code;
        EXPECT_FALSE(holds.fire(code, 0)) << code;

        holds.put(code, 0);  // the first press id is 0
        EXPECT_TRUE(holds.contains(code)) << code;
        EXPECT_FALSE(holds.fire(code, 1)) << code << ": another press's timer";
        EXPECT_TRUE(holds.fire(code, 0)) << code;
        EXPECT_FALSE(holds.fire(code, 0)) << code << ": fired twice";
        std::optional<PendingHold> taken = holds.take(code);
        ASSERT_TRUE(taken) << code;
        EXPECT_EQ(taken->press_id, 0u);
        EXPECT_TRUE(taken->fired);
        EXPECT_FALSE(holds.take(code)) << code;

        holds.put(code, 7);
        holds.put(code, 8);  // a newer press replaces the older
        EXPECT_FALSE(holds.fire(code, 7)) << code;
        holds.clear();
        EXPECT_FALSE(holds.contains(code)) << code;
        EXPECT_FALSE(holds.fire(code, 8)) << code;
    }
}

TEST(PendingHolds, ReleaseAndHoldRacingDecideEachPressOnce) {
    constexpr int kPresses = 20'000;
    PendingHolds holds;
    std::barrier start(2);
    std::vector<char> fired(kPresses);
    std::thread timer([&] {
        for (int id = 0; id < kPresses; ++id) {
            start.arrive_and_wait();
            fired[id] = holds.fire(4, id);
            start.arrive_and_wait();
        }
    });
    int decided_by_release = 0;
    int decided_by_hold = 0;
    for (int id = 0; id < kPresses; ++id) {
        holds.put(4, id);
        start.arrive_and_wait();
        std::optional<PendingHold> taken = holds.take(4);
        start.arrive_and_wait();
        ASSERT_TRUE(taken) << id;
        ASSERT_EQ(taken->press_id, static_cast<std::uint64_t>(id));
        // The hold acted exactly when the release found it fired.
        ASSERT_EQ(taken->fired, fired[id] != 0) << "press " << id << " decided twice or never";
        ++(taken->fired ? decided_by_hold : decided_by_release);
    }
    timer.join();
    EXPECT_EQ(decided_by_release + decided_by_hold, kPresses);
}

}  // namespace
}  // namespace tessel_lib::engine
