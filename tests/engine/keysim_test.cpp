// The scenario runner's own behaviour: its diff, its errors and its input lines.
#include <gtest/gtest.h>

#include "runner.h"

namespace tessel_keysim {
namespace {

// The script expects KeyC where the rule sends KeyB, so a wrong line, a missing line and an
// unexpected line all land in one diff.
TEST(Keysim, AWrongExpectationFailsWithASideBySideDiff) {
    ScriptResult result = run_script(R"(settings {"mine":[
  {"from":"KeyA","kind":"key","to":"KeyB","on":true}]}
hide log
tap KeyA
> rewrite KeyA down -> KeyC down
> rewrite KeyA up -> KeyB up
> pass KeyZ up
)",
                                     ".");
    EXPECT_FALSE(result.passed);
    // A script whose expectations fail still counts as checked.
    EXPECT_TRUE(result.checked);
    // The marks between the columns show each difference: + for an actual line that was not
    // expected, ! for a pair that differs, - for an expected line that never came. The log line
    // appears as + because the settings take effect before hide log.
    EXPECT_EQ(result.diff, R"(expected                                               actual
----------------------------------------------------   ----------------------------------------------------
settings {"mine":[                                     settings {"mine":[
{"from":"KeyA","kind":"key","to":"KeyB","on":true}]}   {"from":"KeyA","kind":"key","to":"KeyB","on":true}]}
                                                     + > log [改键] 规则已更新：1 个键有改键，鼠标 0 个键，全部暂停=false
hide log                                               hide log
tap KeyA                                               tap KeyA
> rewrite KeyA down -> KeyC down                     ! > rewrite KeyA down -> KeyB down
> rewrite KeyA up -> KeyB up                           > rewrite KeyA up -> KeyB up
> pass KeyZ up                                       -
)");
}

TEST(Keysim, AMatchingScriptPassesAndItsTranscriptIsTheScript) {
    std::string script = R"(# a comment
settings {"mine":[
  {"from":"KeyA","kind":"key","to":"KeyB","on":true}]}
> log [改键] 规则已更新：1 个键有改键，鼠标 0 个键，全部暂停=false
hide log
tap KeyA
> rewrite KeyA down -> KeyB down
> rewrite KeyA up -> KeyB up
)";
    ScriptResult result = run_script(script, ".");
    EXPECT_TRUE(result.passed) << result.diff;
    // The transcript must equal the script byte for byte, so it keeps the indent of the second
    // settings line, which the diff in the test above drops.
    EXPECT_EQ(result.transcript, script);
}

TEST(Keysim, ABadLineIsAnErrorWithItsNumber) {
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"tap Nope", "line 2: unknown key in Nope"},
        {"frobnicate", "line 2: unknown input line: frobnicate"},
        {"settings {\"paused\":1}", "line 2: settings: "},
        {"wait soon", "line 2: wait needs a time such as 600ms"},
        {"guard maybe", "line 2: guard needs on or off"},
    };
    for (const Case& c : cases) {
        ScriptResult result = run_script("# first\n" + c.line + "\n", ".");
        EXPECT_FALSE(result.passed) << c.line;
        // rfind at position 0 tests for a prefix, which lets the settings case leave out the
        // detail after its colon.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    }
}

TEST(Keysim, DurationsTable) {
    using std::chrono::milliseconds;
    EXPECT_EQ(tessel_sim_machine::parse_duration("600ms"), milliseconds(600));
    EXPECT_EQ(tessel_sim_machine::parse_duration("1.5s"), milliseconds(1500));
    // Half a millisecond becomes 500 microseconds, so fractions are not rounded to whole
    // milliseconds.
    EXPECT_EQ(tessel_sim_machine::parse_duration("0.5ms"), std::chrono::microseconds(500));
    // A missing unit, a negative amount and a missing number each yield no value.
    EXPECT_FALSE(tessel_sim_machine::parse_duration("600"));
    EXPECT_FALSE(tessel_sim_machine::parse_duration("-5ms"));
    EXPECT_FALSE(tessel_sim_machine::parse_duration("ms"));
}

}  // namespace
}  // namespace tessel_keysim
