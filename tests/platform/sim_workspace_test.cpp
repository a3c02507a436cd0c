// The simulated workspace's list of running applications.
#include <gtest/gtest.h>

#include <set>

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

// A terminal can bring forward any number of made-up identifiers: the oldest made-up ones end
// to make room, the seeded ones and the front one stay, and no two share a pid.
TEST(SimWorkspace, MadeUpApplicationsAreBoundedAndTheLeastRecentlyInFrontEnds) {
    using tessel_platform::sim::SimWorkspace;
    tessel_platform::VirtualClock clock;
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimEventTap events(clock);
    SimWorkspace workspace(processes, events);
    workspace.add_running({"com.apple.Safari", "Safari", "/Applications/Safari.app", 500});
    workspace.set_front("app.kept");  // brought forward again below, so never the oldest
    const int made_up = 3 * static_cast<int>(SimWorkspace::kMaxMadeUpApps);
    for (int i = 0; i < made_up; ++i) {
        workspace.set_front("app." + std::to_string(i));
        if (i % 16 == 0) workspace.set_front("app.kept");
    }
    workspace.set_front("com.apple.Safari");

    auto running = workspace.running_applications();
    EXPECT_EQ(running.size(), SimWorkspace::kMaxMadeUpApps + 1);
    std::set<std::string> ids;
    std::set<int> pids;
    for (const auto& app : running) {
        ids.insert(app.bundle_id);
        pids.insert(app.pid);
    }
    EXPECT_EQ(pids.size(), running.size()) << "two applications share a pid";
    EXPECT_TRUE(ids.contains("com.apple.Safari"));
    EXPECT_TRUE(ids.contains("app.kept"));
    EXPECT_TRUE(ids.contains("app." + std::to_string(made_up - 1)));
    EXPECT_FALSE(ids.contains("app.0"));
    EXPECT_EQ(workspace.frontmost_bundle_id(), "com.apple.Safari");
}

}  // namespace
