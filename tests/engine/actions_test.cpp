/*
 * Checks how an action turns into observable effects: synthetic key events, child processes or a
 * Caps Lock change. The event lists are first compared as plain data, then posted to a simulated
 * machine whose recorded events and process calls the assertions read. Running an action ends in
 * the same kinds of events, so the event counts expected there follow from the lists in the first
 * table. The last test covers the texts made for actions and rules. Tests that touch the machine
 * build their own fixture, so no recorded event carries over between them.
 */
#include "engine/actions.h"

#include <gtest/gtest.h>

#include "engine/labels.h"
#include "engine/rules.h"
#include "engine_fixture.h"

namespace tessel_lib::engine {
namespace {

using E = SyntheticKeyEvent;

TEST(KeyComboEvents, Table) {
    // An expected event reads as key code, whether it is a modifier change, down or up, and the
    // flags it carries. Modifiers in `held` are already down and must be neither pressed nor
    // released again. Flags build up and fall away with the modifier events: in the lock shortcut
    // 59 gives 0x40001, 55 adds 0x100008 to make 0x140009, and releasing 55 goes back to 0x40001.
    struct Case {
        const char* what;
        std::uint16_t key;
        std::uint64_t flags;
        std::uint64_t held;
        SyntheticKeyList events;
    } cases[] = {
        {"Command+C, nothing held",
         8,
         0x100000,
         0,
         {{55, true, true, 0x100008},
          {8, false, true, 0x100008},
          {8, false, false, 0x100008},
          {55, true, false, 0}}},
        {"Command+C with Command held",
         8,
         0x100000,
         0x100000,
         {{8, false, true, 0x100000}, {8, false, false, 0x100000}}},
        {"ArrowLeft gets Fn",
         123,
         0,
         0,
         {{123, false, true, 0x800000}, {123, false, false, 0x800000}}},
        {"KeyA without flags", 0, 0, 0, {{0, false, true, 0}, {0, false, false, 0}}},
        {"right Shift as the key", 60, 0, 0, {{60, true, true, 0x20004}, {60, true, false, 0}}},
        {"the lock shortcut",
         12,
         0x140000,
         0,
         {{59, true, true, 0x40001},
          {55, true, true, 0x140009},
          {12, false, true, 0x140009},
          {12, false, false, 0x140009},
          {55, true, false, 0x40001},
          {59, true, false, 0}}},
        {"Command+Shift+4",
         21,
         0x120000,
         0,
         {{56, true, true, 0x20002},
          {55, true, true, 0x12000a},
          {21, false, true, 0x12000a},
          {21, false, false, 0x12000a},
          {55, true, false, 0x20002},
          {56, true, false, 0}}},
        {"Caps Lock is an ordinary key here",
         57,
         0,
         0,
         {{57, false, true, 0}, {57, false, false, 0}}},
    };
    for (const Case& c : cases) {
        // Order counts as well as content: modifiers come up in the reverse of the order they went
        // down, so each release carries the flags of those still down.
        EXPECT_EQ(key_combo_events(c.key, c.flags, c.held), c.events) << c.what;
    }
}

// A release is made for a modifier that is in the first mask but not in the second.
TEST(ResyncEvents, ReleasesWhatIsNotHeldCommandFirst) {
    EXPECT_EQ(resync_events(0x120000, 0x20002), (SyntheticKeyList{{55, true, false, 0x20002}}));
    // With nothing held, each release takes one bit off what the next one carries: 0x1e0000
    // becomes 0xe0000, 0xc0000, 0x40000 and at last 0.
    EXPECT_EQ(resync_events(0x1e0000, 0), (SyntheticKeyList{{55, true, false, 0xe0000},
                                                            {56, true, false, 0xc0000},
                                                            {58, true, false, 0x40000},
                                                            {59, true, false, 0}}));
    // The low bits make no difference here: 0x100000 is covered by 0x100008, so nothing is
    // released.
    EXPECT_TRUE(resync_events(0x100000, 0x100008).empty());
}

TEST(PostKeyEvents, MarksEveryEventAsTheProgramsOwn) {
    testing::EngineFixture f;
    post_key_events(f.machine.events, key_combo_events(8, 0x100000, 0));
    std::vector<tessel_platform::Event> posted = f.machine.events.posted();
    // A fatal check, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(posted.size(), 4u);
    for (const auto& event : posted)
        EXPECT_TRUE(event.is_own());
    // The modifier's press goes out as FlagsChanged, not KeyDown; the ordinary key gets a KeyDown
    // and KeyUp pair.
    EXPECT_EQ(posted[0].type(), tessel_platform::EventType::FlagsChanged);
    EXPECT_EQ(posted[1].type(), tessel_platform::EventType::KeyDown);
    EXPECT_EQ(posted[2].type(), tessel_platform::EventType::KeyUp);
}

TEST(PostKeyEvents, AFailedCreationStillReleasesWhatWasPressed) {
    // The first `skip` creations succeed and the next `count` fail. Without a failure the codes
    // would be 56, 55, 21, 21, 55, 56. After a failed press nothing more is pressed, but what is
    // down still comes up, or applications would see it held for good. A failed release gets one
    // more attempt; if that fails too, the modifiers are still released.
    struct Case {
        int skip;
        int count;
        std::vector<std::uint16_t> posted;
    } cases[] = {
        {0, 1, {}},                        // Shift's press fails: nothing was pressed
        {1, 1, {56, 56}},                  // Command's press fails: Shift comes up
        {2, 1, {56, 55, 55, 56}},          // C's press fails
        {3, 1, {56, 55, 21, 21, 55, 56}},  // C's release fails once and is tried again
        {3, 2, {56, 55, 21, 55, 56}},      // C's release fails twice
    };
    for (const Case& c : cases) {
        testing::EngineFixture f;
        f.machine.events.fail_event_creation(c.skip, c.count);
        post_key_events(f.machine.events, key_combo_events(21, 0x120000, 0));
        std::vector<std::uint16_t> codes;
        for (const auto& event : f.machine.events.posted())
            codes.push_back(event.key_code());
        EXPECT_EQ(codes, c.posted) << c.skip << "/" << c.count;
    }
}

TEST(RunAction, EachKind) {
    // An empty app path starts nothing, while "-n" is passed as an argument of its own in the
    // place of the app name. The 6 events of "lock" match the lock shortcut's list in the first
    // table, and the 4 of Key{8, 0x100000} match Command+C.
    struct Case {
        Action action;
        std::vector<std::vector<std::string>> tools;
        std::size_t posted;
    } cases[] = {
        {{Action::App{"/Applications/Visual Studio Code.app"}},
         {{"/usr/bin/open", "-a", "/Applications/Visual Studio Code.app"}},
         0},
        {{Action::App{""}}, {}, 0},
        {{Action::App{"-n"}}, {{"/usr/bin/open", "-a", "-n"}}, 0},
        {{Action::MissionControl{}}, {{"/usr/bin/open", "-a", "Mission Control"}}, 0},
        {{Action::Nothing{}}, {}, 0},
        {{Action::Lock{"sleep"}}, {{"/usr/bin/pmset", "sleepnow"}}, 0},
        {{Action::Lock{"screen"}}, {{"/usr/bin/pmset", "displaysleepnow"}}, 0},
        {{Action::Lock{"lock"}}, {}, 6},
        {{Action::Key{8, 0x100000}}, {}, 4},
    };
    for (const Case& c : cases) {
        testing::EngineFixture f;
        run_action(f.engine, c.action);
        std::vector<std::vector<std::string>> tools;
        for (const auto& call : f.machine.processes.calls()) {
            EXPECT_FALSE(call.waited) << "actions never wait for their child";
            std::vector<std::string> argv{call.path};
            argv.insert(argv.end(), call.args.begin(), call.args.end());
            tools.push_back(argv);
        }
        EXPECT_EQ(tools, c.tools) << action_debug_text(c.action);
        EXPECT_EQ(f.machine.events.posted().size(), c.posted) << action_debug_text(c.action);
    }
}

TEST(RunAction, NowPostsKeysInTheCallerAndRunsTheRestOnTheClock) {
    testing::EngineFixture f;
    const CompiledConfig settings;
    const Action key{Action::Key{8, 0}};
    const Action mission_control{Action::MissionControl{}};
    // A key without modifiers is two events, and both are out before the call returns.
    run_action_now(f.engine, key, settings);
    EXPECT_EQ(f.machine.events.posted().size(), 2u);
    run_action_now(f.engine, mission_control, settings);
    // The launch is only queued at this point; it happens when the clock runs what is due.
    EXPECT_TRUE(f.machine.processes.calls().empty());
    f.clock->run_due();
    EXPECT_EQ(f.machine.processes.calls().size(), 1u);
}

TEST(ToggleCapsLock, InvertsTheStateAndFailsSilently) {
    testing::EngineFixture f;
    toggle_caps_lock(f.engine);
    EXPECT_TRUE(*f.machine.events.caps_lock_state());
    toggle_caps_lock(f.engine);
    EXPECT_FALSE(*f.machine.events.caps_lock_state());
    // Without the service a toggle must change nothing and raise nothing. The state is read after
    // the service is back; had this third toggle worked, it would be true.
    f.machine.events.set_caps_service_available(false);
    toggle_caps_lock(f.engine);
    f.machine.events.set_caps_service_available(true);
    EXPECT_FALSE(*f.machine.events.caps_lock_state());
}

TEST(Labels, Table) {
    // Modifier signs have a fixed order, and the key name stays in double braces. A code without a
    // name, such as 52, shows as a question mark.
    EXPECT_EQ(combo_label(0, 0x60000), "⌃⇧{{KeyA}}");
    EXPECT_EQ(combo_label(52, 0), "{{?}}");
    EXPECT_EQ(combo_label(8, 0x1e0000), "⌃⌥⇧⌘{{KeyC}}");
    // The label keeps what follows the last slash and strips every trailing ".app", so "/Apps/"
    // leaves no name at all. The debug text keeps the whole path, writes flags in decimal (1048576
    // is 0x100000) and escapes quotes, backslashes and control characters that the label leaves
    // raw.
    struct Case {
        Action action;
        std::string label;
        std::string debug;
    } cases[] = {
        {{Action::Key{8, 1048576}}, "⌘{{KeyC}}", "Key(8, 1048576)"},
        {{Action::App{"/Applications/Visual Studio Code.app"}},
         "打开Visual Studio Code",
         R"(App("/Applications/Visual Studio Code.app"))"},
        {{Action::App{"Notes.app.app"}}, "打开Notes", R"(App("Notes.app.app"))"},
        {{Action::App{"/Apps/"}}, "打开", R"(App("/Apps/"))"},
        {{Action::App{"a\"b\\c\nd\x01"}}, "打开a\"b\\c\nd\x01", R"(App("a\"b\\c\nd\u{1}"))"},
        {{Action::Nothing{}}, "什么都不做", "Nothing"},
        {{Action::MissionControl{}}, "调度中心", "MissionControl"},
        {{Action::Lock{"sleep"}}, "电脑睡眠", R"(Lock("sleep"))"},
        {{Action::Lock{"screen"}}, "关掉屏幕", R"(Lock("screen"))"},
        {{Action::Lock{"lock"}}, "锁屏", R"(Lock("lock"))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action_label(c.action), c.label);
        EXPECT_EQ(action_debug_text(c.action), c.debug);
    }
    Action nothing{Action::Nothing{}};
    Action notes{Action::App{"/Applications/Notes.app"}};
    EXPECT_EQ(rule_label(ResolvedKey{}), "");
    // A lone tap action has no prefix, while a lone hold does. With all three set, each part is
    // prefixed and the double press comes before the hold, although the hold is the earlier field.
    EXPECT_EQ(rule_label(ResolvedKey{&nothing, nullptr, nullptr, 0, true, nullptr}), "什么都不做");
    EXPECT_EQ(rule_label(ResolvedKey{nullptr, &notes, nullptr, 0, true, nullptr}),
              "按住：打开Notes");
    EXPECT_EQ(rule_label(ResolvedKey{&nothing, &notes, &nothing, 0, true, nullptr}),
              "按一下：什么都不做；连按两下：什么都不做；按住：打开Notes");
}

}  // namespace
}  // namespace tessel_lib::engine
