// machine.json is written by hand: a value of the wrong type must not stop the machine.
#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/virtual_clock.h"
#include "sim_machine/machine.h"
#include "tests/support/temp_dir.h"

namespace {

// Seeds a simulated machine from a machine.json that mixes good values with values of the wrong
// type, then reads the result back through its applications, processes and keyboards. Each wrong
// value ends as an empty string, zero or false, without costing its entry the good values beside
// it. A list element that is no object at all leaves no entry.
TEST(MachineSeed, WrongTypesAreTakenAsMissing) {
    tessel_test::TempDir dir;
    dir.write("machine.json", R"({
      "loginItem": "yes",
      "apps": [
        "not an application",
        {"bundle": 7, "name": "Editor", "path": "/Applications/Editor.app", "pid": 812,
         "args": ["--open", 3, null, "notes.txt"]},
        {"bundle": "com.example.mail", "name": ["Mail"], "pid": "501"}
      ],
      "keyboards": [42, {"vendor": "Apple", "product": 835, "name": "Board", "builtin": 1}]
    })");
    tessel_sim_machine::Machine machine(std::make_shared<tessel_platform::VirtualClock>());
    machine.seed(dir.path().string());

    auto apps = machine.base.workspace.running_applications();
    ASSERT_GE(apps.size(), 2u);  // after the Finder the machine always has
    // Leaves just the two seeded entries, which come last: with three applications, one is erased.
    apps.erase(apps.begin(), apps.end() - 2);
    EXPECT_EQ(apps[0], (tessel_platform::RunningApplication{"", "Editor",
                                                            "/Applications/Editor.app", 812, 0}));
    EXPECT_EQ(apps[1], (tessel_platform::RunningApplication{"com.example.mail", "", "", 0, 0}));

    auto processes = machine.running.processes();
    ASSERT_FALSE(processes.empty());
    // 3 and null drop out of the arguments, while the two strings keep their order.
    EXPECT_EQ(processes.back().args, (std::vector<std::string>{"--open", "notes.txt"}));

    auto boards = machine.keyboards.keyboards();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].vendor, 0u);
    EXPECT_EQ(boards[0].product, 835u);
    EXPECT_FALSE(boards[0].builtin);
}

}  // namespace
