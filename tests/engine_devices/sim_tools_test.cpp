// The simulated machine's preference and process tools, as the program's queries read them.
#include <gtest/gtest.h>

#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_running_processes.h"

namespace {

using tessel_platform::kAnyApplication;
using tessel_platform::PrefHost;
using tessel_platform::PrefUser;
using tessel_platform::ProcessOutput;
using tessel_platform::sim::SimPreferences;
using tessel_platform::sim::SimProcesses;
using tessel_platform::sim::SimRunningProcesses;
using Args = std::vector<std::string>;

// A non-zero exit status still counts as a successful run, so callers can check for status 1. If
// the tool could not be run at all, the test fails here and an empty output is returned, which
// keeps the error result from being dereferenced.
ProcessOutput run(SimProcesses& p, const std::string& path, Args args) {
    auto r = p.run({.path = path, .args = std::move(args), .input = {}, .time_limit = {}});
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : ProcessOutput{};
}

// Values are stored through prefs but read back through processes, which prefs was constructed
// with, so both routes must show the same data.
TEST(SimDefaults, ReadWriteAndDelete) {
    SimProcesses processes;
    SimPreferences prefs(processes);
    prefs.set(kAnyApplication, "AppleInterfaceStyle", "Dark");
    prefs.set(kAnyApplication, "com.apple.swipescrolldirection", false);
    prefs.set("com.example.app", "Count", 3);
    prefs.set("com.example.app", "List", nlohmann::json::array({"a b", 2}));

    struct Case {
        Args args;
        int status;
        std::string out;
    };
    // The texts follow the real tool's layout: false prints as 0, a string with a space is quoted
    // inside a list, and a list nested in a domain is indented one level deeper. -g and
    // NSGlobalDomain both reach the values stored under kAnyApplication. A missing key or domain
    // gives status 1 and no output.
    const Case cases[] = {
        {{"read", "-g", "com.apple.swipescrolldirection"}, 0, "0\n"},
        {{"read", "NSGlobalDomain", "AppleInterfaceStyle"}, 0, "Dark\n"},
        {{"read", "com.example.app", "Count"}, 0, "3\n"},
        {{"read", "com.example.app", "List"}, 0, "(\n    \"a b\",\n    2\n)\n"},
        {{"read", "com.example.app", "Missing"}, 1, ""},
        {{"read", "com.example.none"}, 1, ""},
        {{"read", "com.example.app"},
         0,
         "{\n    Count = 3;\n    List = (\n        \"a b\",\n        2\n    );\n}\n"},
    };
    for (const auto& c : cases) {
        auto out = run(processes, "/usr/bin/defaults", c.args);
        EXPECT_EQ(out.status, c.status) << c.args.back();
        EXPECT_EQ(out.out, c.out) << c.args.back();
    }

    EXPECT_EQ(run(processes, "/usr/bin/defaults",
                  {"write", "-g", "com.apple.keyboard.fnState", "-bool", "true"})
                  .status,
              0);
    // -bool must store a real boolean; the string "true" would not compare equal.
    EXPECT_EQ(prefs.get(kAnyApplication, "com.apple.keyboard.fnState"), nlohmann::json(true));
    EXPECT_EQ(run(processes, "/usr/bin/defaults", {"delete", "com.example.app", "Count"}).status,
              0);
    EXPECT_EQ(prefs.get("com.example.app", "Count"), std::nullopt);
}

TEST(SimPreferences, CurrentHostKeysAreApart) {
    SimProcesses processes;
    SimPreferences prefs(processes);
    // The inner braces form one object with two keys, so the value is a list holding a single
    // mapping.
    auto mapping = nlohmann::json::array({{{"HIDKeyboardModifierMappingSrc", 30064771129},
                                           {"HIDKeyboardModifierMappingDst", 30064771300}}});
    prefs.set(kAnyApplication, "com.apple.keyboard.modifiermapping.1452-835-0", mapping,
              PrefHost::Current);
    // A key stored for the current host must not leak into the list for any host. That list is
    // absent, not empty, since nothing was stored there.
    EXPECT_EQ(prefs.copy_key_list(kAnyApplication, PrefUser::Current, PrefHost::Any), std::nullopt);
    EXPECT_EQ(prefs.copy_key_list(kAnyApplication, PrefUser::Current, PrefHost::Current),
              (std::vector<std::string>{"com.apple.keyboard.modifiermapping.1452-835-0"}));
    // Reading the same key through the tool needs -currentHost to reach the host's own values.
    EXPECT_EQ(run(processes, "/usr/bin/defaults",
                  {"-currentHost", "read", "-g", "com.apple.keyboard.modifiermapping.1452-835-0"})
                  .status,
              0);
}

TEST(SimProcessTable, PgrepAndPs) {
    SimProcesses processes;
    SimRunningProcesses table(processes);
    // Started with an explicit pid and arguments, whereas the process below is started by name
    // alone and gets pid 400.
    table.start({.pid = 501,
                 .name = "Google Chrome",
                 .path = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
                 .args = {"--remote-debugging-port=9222"}});
    table.start("Scroll Reverser");

    EXPECT_EQ(run(processes, "/usr/bin/pgrep", {"-xq", "Scroll Reverser"}).status, 0);
    // -x wants the whole name, so a prefix finds nothing and exits with 1.
    EXPECT_EQ(run(processes, "/usr/bin/pgrep", {"-xq", "Scroll"}).status, 1);
    EXPECT_EQ(run(processes, "/usr/bin/pgrep", {"-x", "Scroll Reverser"}).out, "400\n");
    // -f searches the full command line; the text occurs only in Chrome's argument, not in its
    // name.
    EXPECT_EQ(run(processes, "/usr/bin/pgrep", {"-f", "remote-debugging"}).out, "501\n");
    // Pids are padded to five columns and rows keep the order of starting, so 501 comes before
    // 400. A process started by name alone shows that name as its command line.
    EXPECT_EQ(run(processes, "/bin/ps", {"-axo", "pid=,args="}).out,
              "  501 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome "
              "--remote-debugging-port=9222\n  400 Scroll Reverser\n");
    // comm prints the executable's path without arguments, and an unknown pid exits with 1.
    EXPECT_EQ(run(processes, "/bin/ps", {"-o", "comm=", "-p", "501"}).out,
              "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome\n");
    EXPECT_EQ(run(processes, "/bin/ps", {"-o", "comm=", "-p", "999"}).status, 1);
    table.stop_named("Scroll Reverser");
    EXPECT_EQ(run(processes, "/usr/bin/pgrep", {"-xq", "Scroll Reverser"}).status, 1);
}

}  // namespace
