// The event tap must not wait for the heap: every benchmarked path of the callback, once warm,
// allocates nothing on the tap thread. Counted, not timed.
#include <gtest/gtest.h>

#include "tap_paths/allocation_counter.h"
#include "tap_paths/tap_paths.h"

namespace {

using tessel_platform::Event;
using tessel_tools::TapPath;

// Allocations made inside the callback over `cycles` runs of the path; the time the path needs
// between events runs outside the count.
std::uint64_t tap_allocations(tessel_tools::TapRig& rig, tessel_platform::VirtualClock& clock,
                              const TapPath& path, int cycles) {
    std::uint64_t count = 0;
    for (int i = 0; i < cycles; ++i) {
        for (const Event& prototype : path.cycle) {
            Event event = prototype;
            std::uint64_t before = tessel_tools::thread_allocations();
            rig.engine().event_tap_callback(event);
            count += tessel_tools::thread_allocations() - before;
            if (path.after_each) clock.advance(*path.after_each);
        }
        if (path.after_cycle) clock.advance(*path.after_cycle);
    }
    return count;
}

TEST(TapAllocations, NoBenchmarkedPathAllocatesOnceWarm) {
    for (const TapPath& path : tessel_tools::tap_paths()) {
        auto clock = std::make_shared<tessel_platform::VirtualClock>();
        tessel_tools::TapRig rig(path.rig, path.front, clock);
        // The first events start the log's writer thread and write the first-event line.
        tap_allocations(rig, *clock, path, 20);
        EXPECT_EQ(tap_allocations(rig, *clock, path, 200), 0u) << path.name;
    }
}

// The count itself must see what the tap thread allocates, or the test above proves nothing.
TEST(TapAllocations, TheCounterSeesAnAllocation) {
    std::uint64_t before = tessel_tools::thread_allocations();
    auto boxed = std::make_unique<int>(1);
    static int* volatile escaped;
    escaped = boxed.get();  // so that the allocation is not optimised away
    EXPECT_EQ(tessel_tools::thread_allocations() - before, 1u);
    EXPECT_EQ(*escaped, 1);
}

}  // namespace
