/*
 * Checks that the macOS major version is parsed strictly from tool output, and that MacosMajor
 * runs the tool once and keeps the answer.
 */
#include "lib/macos_version.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_processes.h"

namespace tessel_lib {
namespace {

TEST(MacosMajor, ReadsTheNumberBeforeTheFirstDot) {
    // Leading white space and a plus sign are accepted, while a number one past the 32-bit maximum
    // gives 0 instead of wrapping. The last text is split because \xff13 would be read as a single
    // hex escape.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"26.0.1\n", 26},
        {"15", 15},
        {" 14.7", 14},
        {"", 0},
        {"abc", 0},
        {"+15.1", 15},
        {"4294967295", 4294967295u},
        {"4294967296.1", 0},
        {"-1.0", 0},
        {"1 2.0", 0},
        {"\xff"
         "13.0",
         0},
    };
    for (const auto& [output, major] : cases)
        EXPECT_EQ(parse_macos_major(output), major) << output;
}

TEST(MacosMajor, AsksSwVersOnceAndGivesZeroWhenItCannotRun) {
    tessel_platform::sim::SimProcesses tools;
    tools.on_tool("/usr/bin/sw_vers", [](const tessel_platform::ProcessRequest&) {
        return tessel_platform::ProcessOutput{0, "14.7.1\n", ""};
    });
    MacosMajor major(tools);
    EXPECT_EQ(major.get(), 14u);
    EXPECT_EQ(major.get(), 14u);
    ASSERT_EQ(tools.calls().size(), 1u);
    EXPECT_EQ(tools.calls()[0].args, std::vector<std::string>{"-productVersion"});

    // No handler is registered here, so the tool cannot run.
    tessel_platform::sim::SimProcesses none;
    EXPECT_EQ(MacosMajor(none).get(), 0u);
}

}  // namespace
}  // namespace tessel_lib
