// The guide's machine read from its folder: a value of the wrong type, or a number that the
// machine's own type cannot hold, is taken as missing, never cut down into another number.
#include <gtest/gtest.h>

#include "platform/guide_windows.h"
#include "platform/sim/guide_machine.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel_platform::kWindowOwnerPID;
using tessel_platform::sim::GuideMachine;

TEST(GuideMachineFolder, ProcessNumbersThatDoNotFitAreMissing) {
    // 4294967797 is 2^32 + 501: cut to an int, it would be process 501.
    struct Case {
        std::string pid;
        std::optional<int> running;  // the process listed with that number, if any
    };
    const Case cases[] = {
        {"501", 501},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"4294967797", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-4294966795", std::nullopt},  // -2^32 + 501
        {"501.0", std::nullopt},
        {"\"501\"", std::nullopt},
    };
    for (const auto& c : cases) {
        tessel_test::TempDir dir;
        dir.write("workspace.json", R"({"running": [{"pid": )" + c.pid +
                                        R"(, "bundleId": "com.apple.finder"}], "frontmost": )" +
                                        c.pid + "}");
        auto machine = GuideMachine::from_directory(dir.path().string());
        auto running = machine->running_applications("com.apple.finder");
        auto front = machine->frontmost_application();
        if (c.running) {
            ASSERT_EQ(running.size(), 1u) << c.pid;
            EXPECT_EQ(running[0].pid, *c.running);
            ASSERT_TRUE(front) << c.pid;
            EXPECT_EQ(front->pid, *c.running);
        } else {
            EXPECT_TRUE(running.empty()) << c.pid;
            EXPECT_FALSE(front) << c.pid;
        }
    }
}

TEST(GuideMachineFolder, OtherWindowsOfNoFittingOwnerAreNotSystemSettings) {
    // System Settings (process 8800) comes up with a window of its own unless the window list
    // already has one; 4294975096 (2^32 + 8800) and "8800" are no such window.
    for (const char* owner : {"4294975096", "\"8800\"", "8800.5"}) {
        tessel_test::TempDir dir;
        dir.write("windows.json",
                  std::string(R"([{"kCGWindowOwnerPID": )") + owner + R"(, "kCGWindowLayer": 0}])");
        auto machine = GuideMachine::from_directory(dir.path().string());
        machine->open_url("x-apple.systempreferences:com.apple.preference.security");
        auto list = machine->window_list(0);
        ASSERT_TRUE(list && list->is_array()) << owner;
        ASSERT_EQ(list->size(), 2u) << owner;
        EXPECT_EQ(list->back().value(kWindowOwnerPID, 0), 8800) << owner;
    }
}

}  // namespace
