// What each Accessibility message costs on a seeded machine: the machine's own answer time,
// an application's answer time over it, and applications that never answer.
#include <gtest/gtest.h>

#include "platform/sim/sim_menu_seed.h"
#include "platform/sim/sim_processes.h"
#include "tests/support/answer_clock.h"
#include "tests/support/temp_dir.h"

namespace tessel_platform::sim {
namespace {

using nlohmann::json;

// Seeds four applications that share one menu file, sends each a single message and reads its cost
// off the clock. An application's own answerMs wins over the machine's, even when it is 0, so only
// pid 1, which has none, changes from row to row.
TEST(MenuSeed, MessagesCostTheMachinesTimeUnlessTheApplicationSaysOtherwise) {
    tessel_test::TempDir dir;
    tessel_test::write_file(dir.path() / "menus.json", R"([{"title": "Apple", "items": []}])");
    const json apps = json::parse(R"([
        {"pid": 1, "menus": "menus.json"},
        {"pid": 2, "menus": "menus.json", "answerMs": 5},
        {"pid": 3, "menus": "menus.json", "answerMs": -1},
        {"pid": 4, "menus": "menus.json", "answerMs": 0}])");
    using std::chrono::microseconds;
    using Cost = std::optional<Duration>;  // none: never answered
    // Costs are listed in pid order. For pid 1, a missing answerMs costs nothing, 0.2 ms keeps its
    // fraction as 200 µs, -1 means no answer, and the text "slow" counts as missing.
    const std::pair<json, std::vector<Cost>> cases[] = {
        {{{"apps", apps}}, {Duration::zero(), microseconds(5000), Cost{}, Duration::zero()}},
        {{{"answerMs", 0.2}, {"apps", apps}},
         {microseconds(200), microseconds(5000), Cost{}, Duration::zero()}},
        {{{"answerMs", -1}, {"apps", apps}},
         {Cost{}, microseconds(5000), Cost{}, Duration::zero()}},
        {{{"answerMs", "slow"}, {"apps", apps}},
         {Duration::zero(), microseconds(5000), Cost{}, Duration::zero()}},
    };
    for (const auto& [machine, costs] : cases) {
        tessel_test::AnswerClock clock;
        SimAccessibility ax{nullptr, &clock};
        SimProcesses processes;
        SimPreferences preferences{processes};
        EXPECT_TRUE(seed_menus(machine, dir.path(), ax, preferences).empty());
        for (std::int32_t pid = 1; pid <= 4; ++pid) {
            // An application that never answers costs exactly this time-out, which is why the
            // expected cost below falls back to one second.
            ax.set_messaging_timeout({pid, 0}, std::chrono::seconds(1));
            auto start = clock.now();
            bool answered = ax.copy_attribute({pid, 0}, "AXMenuBar").ok();
            const Cost& want = costs[static_cast<std::size_t>(pid - 1)];
            EXPECT_EQ(answered, want.has_value()) << machine.dump() << " pid " << pid;
            EXPECT_EQ(clock.now() - start, want.value_or(std::chrono::seconds(1)))
                << machine.dump() << " pid " << pid;
        }
        // One message per application: the unanswered ones count too, and setting the time-out is
        // not a message.
        EXPECT_EQ(ax.messages(), 4u);
    }
}

}  // namespace
}  // namespace tessel_platform::sim
