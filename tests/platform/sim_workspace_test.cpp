// The simulated workspace's list of running applications.
#include <gtest/gtest.h>

#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_workspace.h"
#include "platform/sim/virtual_clock.h"

namespace {

using tessel_platform::RunningApplication;

// The machine brings its default front application forward before the seed names it: the seeded
// application must replace the made-up one instead of running beside it.
TEST(SimWorkspace, ASeededApplicationReplacesTheOneMadeUpForTheFront) {
    tessel_platform::VirtualClock clock;
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimEventTap events(clock);
    tessel_platform::sim::SimWorkspace workspace(processes, events);
    workspace.set_front("com.apple.finder");
    workspace.add_running(
        {"com.apple.finder", "访达", "/System/Library/CoreServices/Finder.app", 401});
    workspace.add_running(
        {"com.apple.finder", "访达", "/System/Library/CoreServices/Finder.app", 402});

    auto running = workspace.running_applications();
    ASSERT_EQ(running.size(), 2u) << "a second real instance still runs beside the first";
    EXPECT_EQ(running[0].name, "访达");
    EXPECT_EQ(running[0].pid, 401);
}

}  // namespace
