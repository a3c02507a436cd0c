// The tray's two changing lines.
#include "lib/tray_texts.h"

#include <gtest/gtest.h>

namespace tessel_lib {
namespace {

// Turns on ten scenes and leaves shot at its default. One of the three fill keys and the last of
// the four own rules stay off, to show that only entries switched on are counted.
config::Config everything_on() {
    config::Config c;
    auto& s = c.scenes;
    s.win = s.caps = s.mouse = s.fkeys = s.launch = s.guard = s.habit = s.fill = s.scroll = s.lock =
        true;
    c.launch.resize(3);
    c.fill = {{"end", true}, {"home", true}, {"pageUp", false}};
    c.mine.resize(4);
    for (int i = 0; i < 3; ++i)
        c.mine[i].on = true;
    c.mine[0].scope = "apps";
    return c;
}

TEST(TrayTexts, CountsScenesLaunchRulesPcKeysAndOwnRules) {
    struct Case {
        const char* what;
        config::Config settings;
        int count;
    };
    config::Config shot_on = everything_on();
    shot_on.scenes.shot = true;
    config::Config launch_off;
    launch_off.launch.resize(5);
    config::Config fill_off = everything_on();
    fill_off.scenes.fill = false;
    // The 16 is made of 3 launch rules, 8 scenes other than launch and fill, 2 fill keys and 3 own
    // rules. Launch and fill add their entries instead of themselves, so turning fill off takes
    // away 2 and gives 14. The five rules in launch_off add nothing, as its launch scene is off.
    const std::vector<Case> cases = {
        {"every switch on", everything_on(), 3 + 8 + 2 + 3},
        {"the screenshot key is not counted", shot_on, 16},
        {"launch rules count only with their scene", launch_off, 0},
        {"PC keys count only with their scene", fill_off, 14},
        {"defaults", config::Config{}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(active_feature_count(c.settings), c.count) << c.what;
        EXPECT_EQ(tray_status_text(c.settings, false),
                  "Keyloft · 正在生效 " + std::to_string(c.count) + " 项")
            << c.what;
    }
}

TEST(TrayTexts, PausedAndYieldedBothShowPausedButOnlyPausedOffersResume) {
    config::Config paused = everything_on();
    paused.paused = true;
    EXPECT_EQ(tray_status_text(paused, false), "Keyloft · 已暂停");
    EXPECT_EQ(tray_pause_text(paused), "恢复全部改键");

    config::Config running = everything_on();
    // Yielding is passed only to the status line; the pause text depends on the settings alone.
    EXPECT_EQ(tray_status_text(running, true), "Keyloft · 已暂停");
    EXPECT_EQ(tray_pause_text(running), "暂停全部改键");
}

}  // namespace
}  // namespace tessel_lib
