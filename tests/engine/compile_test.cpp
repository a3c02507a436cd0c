/*
 * Feeds settings through the compiler and checks the lookup tables the engine works from. Most
 * tests go from JSON to a parsed config to a CompiledConfig and compare its rules, mouse actions
 * and preferences with literal values. They also fix what happens to bad input: an unusable entry
 * is dropped or falls back to a default, and the rest still compiles. The last two tests apply
 * configs to a running engine, where the compiled result is swapped as a whole and pending key
 * state is cleared.
 */
#include "engine/compiled_config.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace tessel_lib::engine {
namespace {

// Bad JSON is recorded as a test failure, and a default config is returned so that the calling
// test can go on without reading an empty result.
config::Config read(const std::string& json) {
    auto settings = config::parse_config(json);
    EXPECT_TRUE(settings) << settings.error();
    return settings ? *settings : config::Config{};
}

// The result refers into `compiled`, which must outlive it. A key without rules yields a static
// empty vector, so that the reference is valid in that case too.
const std::vector<CompiledRule>& rules_of(const CompiledConfig& compiled, std::uint16_t code) {
    static const std::vector<CompiledRule> none;
    auto it = compiled.key_rules.find(code);
    return it == compiled.key_rules.end() ? none : it->second;
}

TEST(Compile, EverythingOffGivesEmptyRules) {
    CompiledConfig compiled = compile_config(read("{}"));
    EXPECT_TRUE(compiled.key_rules.empty());
    EXPECT_TRUE(compiled.mouse_actions.empty());
    EXPECT_TRUE(compiled.off_keys.empty());
    EXPECT_EQ(compiled.caps_mode, CapsMode::Off);
    EXPECT_FALSE(compiled.habit_prefs);
    EXPECT_FALSE(compiled.scroll_prefs);
    EXPECT_FALSE(compiled.all_paused);
}

TEST(Compile, EveryScene) {
    CompiledConfig compiled = compile_config(read(R"({"scenes":{"win":true,"caps":true,
        "mouse":true,"fkeys":true,"launch":true,"guard":true,"habit":true,"fill":true,
        "scroll":true,"lock":true,"shot":true},
        "launch":[{"code":"ctrl+KeyS","path":"/Applications/Safari.app"}]})"));
    // No buttons are given in the JSON, so these two come from the defaults. The same goes for the
    // keys of the lock and screenshot scenes below.
    EXPECT_EQ(compiled.mouse_actions,
              (std::map<std::int64_t, Action>{{3, {Action::Key{33, 0x100000}}},
                                              {4, {Action::Key{30, 0x100000}}}}));
    EXPECT_EQ(compiled.fill_keys, (std::unordered_map<std::uint16_t, std::uint16_t>{
                                      {123, 115}, {124, 119}, {125, 121}, {126, 116}}));
    EXPECT_TRUE(compiled.cmd_q_guard);
    // Turning the guard scene on switches off only 114 by default; 103 joins when "f11" is set, as
    // a later test shows.
    EXPECT_EQ(compiled.off_keys, (std::unordered_set<std::uint16_t>{114}));
    EXPECT_EQ(compiled.caps_mode, CapsMode::TapAndHold);
    EXPECT_EQ(compiled.scroll_prefs, (ScrollPrefs{false, true, true}));
    ASSERT_TRUE(compiled.habit_prefs);
    EXPECT_EQ(rules_of(compiled, 111).at(0).action, (Action{Action::Lock{"lock"}}));
    EXPECT_EQ(rules_of(compiled, 103).at(0).action, (Action{Action::Key{21, 0x160000}}));
    const CompiledRule& launch = rules_of(compiled, 1).at(0);
    EXPECT_EQ(launch.action, (Action{Action::App{"/Applications/Safari.app"}}));
    // "ctrl+KeyS" is split up: KeyS becomes the map key 1 and ctrl the 0x40000 required here. A
    // launch rule has `keep` set although the JSON does not ask for it.
    EXPECT_EQ(launch.mods, 0x40000u);
    EXPECT_TRUE(launch.keep);
}

TEST(Compile, OwnRules) {
    CompiledConfig compiled = compile_config(read(R"({"mine":[
        {"from":"cmd+shift+KeyZ","kind":"key","to":"KeyY","toMods":["ctrl"],"on":true},
        {"from":"KeyZ","kind":"app","appPath":"","how":"hold","keep":true,"on":true},
        {"from":"KeyZ","kind":"other","how":"double","scope":"some","apps":[],"on":true},
        {"from":"KeyZ","kind":"key","to":"KeyQ","scope":"all","apps":["x"],"on":true},
        {"from":"KeyZ","kind":"key","to":"KeyQ","on":false},
        {"from":"Nope","kind":"key","to":"KeyQ","on":true},
        {"from":"KeyX","kind":"key","to":"","on":true},
        {"from":"KeyX","kind":"key","to":"nope","on":true}]})"));
    const auto& z = rules_of(compiled, 6);
    // Four of the eight entries survive, in the order they were listed. The rest are switched off,
    // start from an unknown key or lead to no known key.
    ASSERT_EQ(z.size(), 4u);
    EXPECT_EQ(z[0].action, (Action{Action::Key{16, 0x40000}}));
    EXPECT_EQ(z[0].mods, 0x120000u);
    EXPECT_EQ(z[0].press_kind, PressKind::Tap);
    EXPECT_EQ(z[1].action, (Action{Action::App{""}}));
    EXPECT_EQ(z[1].press_kind, PressKind::Hold);
    EXPECT_TRUE(z[1].keep);
    // An unknown kind is not dropped: it compiles to an action that does nothing.
    EXPECT_EQ(z[2].action, (Action{Action::Nothing{}}));
    EXPECT_EQ(z[2].press_kind, PressKind::Double);
    // A scope of "some" with no apps is an empty set, which is different from having no scope.
    ASSERT_TRUE(z[2].scope);
    EXPECT_TRUE(z[2].scope->empty());
    EXPECT_FALSE(z[3].scope) << "only \"some\" scopes a rule";
    EXPECT_TRUE(rules_of(compiled, 7).empty()) << "a target that names no key drops the rule";
    // The dropped KeyX rules must not leave an empty list behind in the map, which rules_of alone
    // could not tell from a missing key.
    EXPECT_EQ(compiled.key_rules.size(), 1u);
}

// All three rules share F12, code 111. The order of the vector is the thing tested: lock scene,
// screenshot scene, then the user's own rule.
TEST(Compile, SceneRulesComeBeforeOwnRulesOfTheSameKey) {
    CompiledConfig compiled = compile_config(read(R"({"scenes":{"lock":true,"shot":true},
        "lock":{"code":"F12","act":"sleep"},"shot":{"code":"F12","act":"full"},
        "mine":[{"from":"F12","kind":"key","to":"KeyA","on":true}]})"));
    const auto& f12 = rules_of(compiled, 111);
    ASSERT_EQ(f12.size(), 3u);
    EXPECT_EQ(f12[0].action, (Action{Action::Lock{"sleep"}}));
    EXPECT_EQ(f12[1].action, (Action{Action::Key{20, 0x120000}}));
    EXPECT_EQ(f12[2].action, (Action{Action::Key{0, 0}}));
}

TEST(Compile, ScreenshotActsAndScrollPrefs) {
    struct Case {
        std::string act;
        // The names are case-sensitive, and an unknown one such as "Area" gets the same action as
        // "clip".
        Action action;
    } acts[] = {{"area", {Action::Key{21, 0x120000}}},
                {"full", {Action::Key{20, 0x120000}}},
                {"tool", {Action::Key{23, 0x120000}}},
                {"clip", {Action::Key{21, 0x160000}}},
                {"Area", {Action::Key{21, 0x160000}}}};
    for (const Case& c : acts) {
        CompiledConfig compiled = compile_config(
            read(R"({"scenes":{"shot":true},"shot":{"code":"F5","act":")" + c.act + "\"}}"));
        EXPECT_EQ(rules_of(compiled, 96).at(0).action, c.action) << c.act;
    }
    struct Scroll {
        std::string json;
        // The first value is true only for exactly "natural", the second is false for "classic"
        // but true for an empty text, and a missing "smooth" counts as true.
        ScrollPrefs prefs;
    } scrolls[] = {
        {R"({"mouse":"natural","pad":"classic","smooth":false})", {true, false, false}},
        {R"({"mouse":"Natural","pad":""})", {false, true, true}},
    };
    for (const Scroll& s : scrolls) {
        CompiledConfig compiled =
            compile_config(read(R"({"scenes":{"scroll":true},"scroll":)" + s.json + "}"));
        EXPECT_EQ(compiled.scroll_prefs, s.prefs) << s.json;
    }
}

// Button names are parsed as signed integers, so "+3" and "03" both mean 3. Names that are empty,
// not numeric, out of range or doubly signed are dropped. "key" takes its target from the mouseKey
// entry of the same name: "5" gives KeyK with alt, while "6" names no key and vanishes like "keep"
// and "nope".
TEST(Compile, MouseButtonNumbers) {
    CompiledConfig compiled = compile_config(read(R"({"scenes":{"mouse":true},"mouse":{
        "+3":"copy","3":"paste","03":"mission","-1":"desktop","":"back","x":"back",
        "99999999999999999999":"back","+-5":"back","5":"key","6":"key","7":"keep","8":"nope"},
        "mouseKey":{"5":{"to":"KeyK","toMods":["alt"]},"6":{"to":"nope"}}})"));
    EXPECT_EQ(compiled.mouse_actions,
              (std::map<std::int64_t, Action>{{-1, {Action::Key{103, 0}}},
                                              {3, {Action::Key{9, 0x100000}}},
                                              {5, {Action::Key{40, 0x80000}}}}))
        << "\"+3\" and \"03\" sort before \"3\", the last of the three wins";
}

TEST(Compile, PausedAppsAndGuard) {
    CompiledConfig compiled = compile_config(read(R"({"paused":true,
        "scenes":{"guard":true},"guard":{"cmdQ":false,"f11":true,"insert":false},
        "apps":[{"bundle":"a","paused":true},{"bundle":"b"}]})"));
    EXPECT_TRUE(compiled.all_paused);
    EXPECT_FALSE(compiled.cmd_q_guard);
    EXPECT_EQ(compiled.off_keys, (std::unordered_set<std::uint16_t>{103}));
    EXPECT_EQ(compiled.paused_apps, (AppSet{"a"}));
}

// Hold times are clamped to 500 to 5000. A combo packs the key code into the low 16 bits with the
// modifiers above: 40 and 0x40000 give 0x400000028, which needs 64 bits. The fourth value numbers
// the modifier: cmd 0, rcmd 1, ctrl 2, alt 3. A combo with an unknown key, or "hold" without a
// colon, ends up the same as "double:cmd".
TEST(Compile, CheatTriggerTable) {
    struct Case {
        std::string trigger;
        std::uint64_t hold_ms;
        CheatSettings expected;
    } cases[] = {
        {"double:cmd", 1500, {false, false, 0, 0, 1500}},
        {"hold:rcmd", 0, {false, true, 0, 1, 500}},
        {"combo:ctrl+KeyK", 99999, {false, false, 40 | (0x40000ull << 16), 0, 5000}},
        {"combo:ctrl+Nope", 700, {false, false, 0, 0, 700}},
        {"hold", 1500, {false, false, 0, 0, 1500}},
        {"double:alt", 5000, {false, false, 0, 3, 5000}},
        {"x:ctrl", 500, {false, false, 0, 2, 500}},
    };
    for (const Case& c : cases) {
        config::Config settings;
        settings.cheatTrig = c.trigger;
        settings.cheatHoldMs = c.hold_ms;
        EXPECT_EQ(compile_cheat_settings(settings), c.expected) << c.trigger;
    }
}

TEST(Apply, SwapsWholeLogsAndStartsThePerKeyStateAfresh) {
    testing::EngineFixture f;
    EXPECT_FALSE(f.engine.compiled_config());
    f.apply(R"({"mine":[{"from":"KeyH","kind":"nothing","how":"hold","on":true}]})");
    std::shared_ptr<const CompiledConfig> first = f.engine.compiled_config();
    ASSERT_TRUE(first);
    // Settling runs only what is due now and does not move the clock, so the hold stays pending.
    f.press(4);  // a pending hold
    EXPECT_TRUE(f.engine.state().pending_holds().contains(4));

    f.apply(R"({"paused":true})");
    // `first` shares ownership of the old config, so applying a new one replaces the engine's
    // pointer without changing or freeing what a reader still uses.
    EXPECT_EQ(first->key_rules.size(), 1u) << "a reader's reference stays valid";
    EXPECT_NE(f.engine.compiled_config(), first);
    EXPECT_FALSE(f.engine.state().pending_holds().contains(4));
    std::vector<std::string> lines = f.log->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "[改键] 规则已更新：0 个键有改键，鼠标 0 个键，全部暂停=true");
}

TEST(Apply, SwitchingTheCheatSheetOffHidesAVisibleSheetOnce) {
    testing::EngineFixture f;
    std::vector<bool> calls;
    f.engine.slots().cheat_sheet.set([&](bool show) { calls.push_back(show); });
    // Marks the sheet as visible directly, without going through a trigger.
    f.engine.cheat_state().flag.store(true);
    f.apply(R"({"cheatPop":false})");
    // The first apply has already cleared the visible state, so this one must not call the handler
    // again.
    f.apply(R"({"cheatPop":false})");
    EXPECT_EQ(calls, (std::vector<bool>{false}));
    EXPECT_FALSE(f.engine.cheat_visible());
}

}  // namespace
}  // namespace tessel_lib::engine
