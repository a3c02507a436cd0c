// One System Settings for the permissions: the input lines and the machine folder's
// permissions/ files change the same state, and either way grants and revokes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/sim/virtual_clock.h"
#include "sim_machine/input_driver.h"
#include "sim_machine/machine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tessel_platform::TapLocation;
using tessel_platform::TapOption;
using tessel_platform::TapPlacement;

// One step of a test: by_line chooses between an input line and a file in the permissions folder,
// grant says whether it gives or takes the permission, and how names the step in failure messages.
struct Change {
    const char* how;
    bool by_line;
    bool grant;
};

// Holds a machine seeded from a temporary folder and a driver that works on that same machine, so
// a change made by line or by file can be checked from both sides.
class Permissions : public ::testing::Test {
  protected:
    // The settings must be written before seeding, which reads the folder. Accessibility starts
    // granted and input monitoring denied.
    void SetUp() override {
        dir.write("machine.json", R"({"trusted": true, "inputMonitoring": false})");
        machine.seed(dir.path().string());
    }

    // Makes the change in one of the two ways. The line's verb differs from the file's name:
    // "accessibility" is changed by "trusted on" or "trusted off".
    void change(const std::string& kind, const Change& c) {
        if (c.by_line) {
            std::string verb = kind == "accessibility" ? "trusted" : "input-monitoring";
            ASSERT_TRUE(driver.apply_input_line(verb + (c.grant ? " on" : " off")));
        } else if (c.grant) {
            // The file is empty because its presence alone is the grant; removing it revokes.
            dir.write("permissions/" + kind, "");
        } else {
            fs::remove(dir.path() / "permissions" / kind);
        }
    }
    bool file(const std::string& kind) const {
        return fs::exists(dir.path() / "permissions" / kind);
    }
    // Asks for a tap on every event type and reports whether one was given, 0 meaning refused. A
    // tap that was given is released at once, so that repeated calls leave none behind.
    bool tap_created() {
        auto tap =
            machine.base.events.create_tap(TapLocation::SessionEventTap, TapPlacement::HeadInsert,
                                           TapOption::Default, ~0ull, [](auto& e) { return &e; });
        if (tap) machine.base.events.release_tap(tap);
        return tap != 0;
    }

    // Declared first and so destroyed last: the folder outlives the machine seeded from it, and
    // the machine outlives the driver that refers to it.
    tessel_test::TempDir dir;
    tessel_sim_machine::Machine machine{std::make_shared<tessel_platform::VirtualClock>()};
    tessel_sim_machine::InputDriver driver{{machine, nullptr, nullptr, {}, {}, {}, {}, {}}};
};

// Every order of the two ways: a grant by one is undone by the other and back.
const Change kSteps[] = {
    {"line off", true, false},  {"file on", false, true},  {"file off", false, false},
    {"line on", true, true},    {"line off", true, false}, {"line on", true, true},
    {"file off", false, false}, {"file on", false, true},
};

// After each step the file, the permission state, the process's trust and the event tap must agree
// at once, with no reseeding in between.
TEST_F(Permissions, AccessibilityFollowsWhicheverWayChangedItLast) {
    ASSERT_TRUE(machine.base.accessibility.is_process_trusted());
    for (const Change& step : kSteps) {
        SCOPED_TRACE(step.how);
        change("accessibility", step);
        EXPECT_EQ(file("accessibility"), step.grant) << "what the guide program sees";
        EXPECT_EQ(machine.permissions.granted("accessibility"), step.grant);
        EXPECT_EQ(machine.base.accessibility.is_process_trusted(), step.grant);
        EXPECT_EQ(tap_created(), step.grant) << "the event tap needs the same trust";
    }
}

// The file and the permission state follow each step, but the reader's access stays at what it was
// when the machine was seeded. The last step grants, so the old machine still says Denied while
// one seeded afresh from the same folder says Granted.
TEST_F(Permissions, InputMonitoringIsWrittenAtOnceAndCountsFromTheNextStart) {
    EXPECT_EQ(machine.hid_reader.check_listen_access(), tessel_platform::HidAccess::Denied);
    for (const Change& step : kSteps) {
        SCOPED_TRACE(step.how);
        change("inputMonitoring", step);
        EXPECT_EQ(file("inputMonitoring"), step.grant);
        EXPECT_EQ(machine.permissions.granted("inputMonitoring"), step.grant);
    }
    EXPECT_EQ(machine.hid_reader.check_listen_access(), tessel_platform::HidAccess::Denied)
        << "the running process keeps what it saw at its start";

    tessel_sim_machine::Machine restarted(std::make_shared<tessel_platform::VirtualClock>());
    restarted.seed(dir.path().string());
    EXPECT_EQ(restarted.hid_reader.check_listen_access(), tessel_platform::HidAccess::Granted);
}

// With an empty folder path there are no permission files, so the lines must change the trust
// directly. A word other than on or off is refused by returning false.
TEST(PermissionsWithoutFolder, LinesChangeTheMachineInMemory) {
    tessel_sim_machine::Machine machine(std::make_shared<tessel_platform::VirtualClock>());
    machine.seed("");
    tessel_sim_machine::InputDriver driver({machine, nullptr, nullptr, {}, {}, {}, {}, {}});
    ASSERT_TRUE(driver.apply_input_line("trusted off"));
    EXPECT_FALSE(machine.base.accessibility.is_process_trusted());
    ASSERT_TRUE(driver.apply_input_line("trusted on"));
    EXPECT_TRUE(machine.base.accessibility.is_process_trusted());
    EXPECT_FALSE(driver.apply_input_line("trusted maybe"));
    EXPECT_FALSE(driver.apply_input_line("guide click 允许")) << "the guide needs a folder";
}

}  // namespace
