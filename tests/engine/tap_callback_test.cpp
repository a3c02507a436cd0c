/*
 * Drives the event tap callback and checks what it passes, rewrites, logs and remembers. Most
 * tests apply JSON settings to the fixture's engine, send presses and releases, then read the
 * simulated machine's events, the flags applications see or the engine's pending timers. Tests
 * advance the clock themselves, which lets them pin the 5 ms delays exactly. The tap takes up new
 * settings with the first event after an apply, so the lifetime tests press a key between applies.
 */
#include "engine/tap_callback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace tessel_lib::engine {
namespace {

using tessel_platform::Event;
using tessel_platform::EventType;

TEST(ModifierReleasePasses, TruthTable) {
    struct Case {
        const char* what;
        std::uint64_t swallowed;
        // 0x10 is the bit of the key being released and 0x100000 is Command as a whole. 0x100010
        // has both, so the release passes. 0x100008 has Command without this key's bit, so a
        // swallowed press leaves the answer to whether the release itself still carries Command.
        std::uint64_t outgoing;
        std::uint64_t release_flags;
        bool passes;
    } cases[] = {
        {"the system still sees the key down", 0x10, 0x100010, 0, true},
        {"its press was not swallowed", 0, 0, 0, true},
        {"swallowed, Command out, release without Command", 0x10, 0x100008, 0, true},
        {"swallowed, Command out, release with Command", 0x10, 0x100008, 0x100008, false},
        {"swallowed, Command not out", 0x10, 0, 0, false},
    };
    for (const Case& c : cases) {
        testing::EngineFixture f;
        // 0x2 stands for another modifier's swallowed press; the call must clear 0x10 and leave
        // this bit alone.
        f.engine.modifier_watch().swallowed_presses.store(c.swallowed | 0x2);
        f.engine.modifier_watch().outgoing.store(c.outgoing);
        // A held entry is planted so that the last check can see it cleared, whether the release
        // passes or not.
        f.engine.state().with([](EngineState& s) { s.held_modifiers[0] = HeldModifier{}; });
        EXPECT_EQ(modifier_release_passes(f.engine, 54, 0x10, 0x100000, c.release_flags), c.passes)
            << c.what;
        EXPECT_EQ(f.engine.modifier_watch().swallowed_presses.load(), 0x2u) << c.what;
        EXPECT_FALSE(f.engine.state().with([](EngineState& s) { return s.held_modifiers[0]; }))
            << c.what;
    }
}

TEST(TapCallback, OwnEventsPassUntouchedAndLeaveNoTraceButOutgoing) {
    testing::EngineFixture f;
    // KeyC is key 8, the key of the own event below, so a rule exists for it and still must not
    // touch it.
    f.apply(R"({"mine":[{"from":"KeyC","kind":"key","to":"KeyV","on":true}]})");
    std::vector<std::uint16_t> seen;
    f.engine.slots().key_seen_by_tap.set([&](std::uint16_t code) { seen.push_back(code); });
    // This value differs from the event's own flags, so an update of incoming would show.
    f.engine.modifier_watch().incoming.store(0x20002);
    Event own = Event::keyboard(EventType::KeyUp, 8, 0x100008);
    own.mark_own();
    Event copy = own;
    EXPECT_EQ(f.engine.event_tap_callback(own), &own);
    EXPECT_EQ(own, copy);
    EXPECT_EQ(f.engine.modifier_watch().incoming.load(), 0x20002u);
    EXPECT_EQ(f.engine.modifier_watch().outgoing.load(), 0x100008u);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(f.engine.pending_timers(), 0u) << "no modifier resync for own events";
}

TEST(TapCallback, KeyPressesFromOutsideAreMarkedForTheInterceptWatch) {
    testing::EngineFixture f;
    std::vector<std::uint16_t> seen;
    f.engine.slots().key_seen_by_tap.set([&](std::uint16_t code) { seen.push_back(code); });
    // Key 0 is reported for its press only. Key 56 is Shift, whose press and release both arrive
    // as flag changes, so it is reported twice.
    f.press(0);
    f.release(0);
    f.press(56);
    f.release(56);
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0, 56, 56})) << "every key event but a keyUp";
}

TEST(TapCallback, EverythingPassesBeforeTheFirstApplyEvenUnderAFreshGuard) {
    testing::EngineFixture f;
    f.engine.set_test_guard(true);
    Event down = Event::keyboard(EventType::KeyDown, 0, 0);
    EXPECT_EQ(f.engine.event_tap_callback(down), &down);
    // The first-event line waits for settings too, which is why TheFirstEventIsLoggedOnce applies
    // some before it counts.
    EXPECT_THAT(
        f.log->lines(),
        ::testing::Not(::testing::Contains("[键盘监听] 收到第一个键盘/鼠标事件，监听正常")));
}

TEST(TapCallback, TapDisabledNoticeReenablesTheLiveTapOnly) {
    testing::EngineFixture f;
    f.machine.events.disable_tap(EventType::TapDisabledByTimeout);
    // Checked before settle, so that the true below proves a re-enable and not a tap that never
    // went off.
    EXPECT_FALSE(f.machine.events.tap_enabled());
    f.settle();
    EXPECT_TRUE(f.machine.events.tap_enabled());

    // While the tap is being created again there is no live tap: a notice then passes and
    // enables nothing, so no dead handle is touched.
    f.engine.set_live_tap(0);
    f.machine.events.disable_tap(EventType::TapDisabledByUserInput);
    Event notice(EventType::TapDisabledByUserInput);
    EXPECT_EQ(f.engine.event_tap_callback(notice), &notice);
    f.settle();
    EXPECT_FALSE(f.machine.events.tap_enabled());
}

TEST(TapCallback, ARewrittenReleaseCarryingModifiersStartsTheResync) {
    testing::EngineFixture f;
    f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","toMods":["cmd"],"on":true}]})");
    f.press(0);
    f.release(0);
    ASSERT_EQ(f.engine.pending_timers(), 1u);
    // The resync is due 5 ms after the release: at 4 ms the timer still waits, and the next
    // millisecond fires it.
    f.advance(std::chrono::milliseconds(4));
    EXPECT_EQ(f.engine.pending_timers(), 1u);
    std::size_t posted = f.machine.events.posted().size();
    f.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(f.machine.events.posted().size(), posted + 1);
    Event release = f.machine.events.posted().back();
    // The rule added Command, so the resync posts one flag change for key 55, left Command, which
    // leaves applications with no modifier down.
    EXPECT_EQ(release.type(), EventType::FlagsChanged);
    EXPECT_EQ(release.key_code(), 55);
    EXPECT_TRUE(f.machine.events.keys_held_by_apps().empty());
    EXPECT_EQ(f.machine.events.app_flags(), 0u);

    // The same modifiers in and out start nothing.
    f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})");
    f.press(0);
    f.release(0);
    EXPECT_EQ(f.engine.pending_timers(), 0u);
}

TEST(KeyHasRule, Table) {
    testing::EngineFixture f;
    EXPECT_FALSE(f.engine.key_has_rule(0)) << "before the first apply";
    f.apply(R"({"paused":true,"mine":[
        {"from":"KeyA","kind":"key","to":"KeyB","on":true},
        {"from":"cmd+KeyK","kind":"key","to":"KeyB","on":true},
        {"from":"KeyS","kind":"key","to":"KeyB","scope":"some","apps":["safari"],"on":true}]})");
    f.engine.set_engine_front_app("notes");
    EXPECT_TRUE(f.engine.key_has_rule(0)) << "the pause is not consulted";
    EXPECT_FALSE(f.engine.key_has_rule(40)) << "only rules that need modifiers";
    EXPECT_FALSE(f.engine.key_has_rule(1));
    f.engine.set_engine_front_app("safari");
    EXPECT_TRUE(f.engine.key_has_rule(1));
    f.engine.set_testing(true);
    // Key 99 has no rule, so testing alone makes this true. It is switched off again so that
    // recording is tried alone too.
    EXPECT_TRUE(f.engine.key_has_rule(99));
    f.engine.set_testing(false);
    f.engine.set_recording(true);
    EXPECT_TRUE(f.engine.key_has_rule(99));
}

TEST(TapCallback, TheFirstEventIsLoggedOnce) {
    testing::EngineFixture f;
    f.apply("{}");
    f.press(0);
    f.release(0);
    f.press(0);
    std::size_t count = 0;
    for (const std::string& line : f.log->lines()) {
        if (line == "[键盘监听] 收到第一个键盘/鼠标事件，监听正常") ++count;
    }
    EXPECT_EQ(count, 1u);
}

TEST(TapCallback, TheGuardNeverLeavesAKeyHeldDown) {
    testing::EngineFixture f;
    f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})");
    f.press(0);
    f.press(55);
    // The guard comes on between press and release. KeyA went down as KeyB, so its release must
    // still come out as KeyB, or applications would keep key 11 down.
    f.engine.set_test_guard(true);
    f.release(0);
    f.release(55);
    EXPECT_TRUE(f.machine.events.keys_held_by_apps().empty());
    EXPECT_EQ(f.machine.events.app_flags(), 0u);
    EXPECT_TRUE(f.engine.down_keys().empty()) << "the down-key memory forgot the key";
}

// The tap keeps the settings it read until settings change; the settings it lets go of are freed
// by the next apply, on the applying thread, and never by the tap.
TEST(TapCallback, SettingsTheTapLetsGoOfAreFreedByTheNextApply) {
    testing::EngineFixture f;
    f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})");
    // A weak pointer lets the test see when the settings are freed without keeping them alive.
    std::weak_ptr<const CompiledConfig> first = f.engine.compiled_config();
    f.press(0);
    f.release(0);
    f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyC","on":true}]})");
    EXPECT_FALSE(first.expired()) << "the tap still held them";
    f.press(0);  // the tap takes up the new settings
    f.release(0);
    EXPECT_FALSE(first.expired()) << "the tap freed them";
    f.apply(R"({})");
    EXPECT_TRUE(first.expired());
    std::vector<tessel_platform::Event> delivered = f.machine.events.take_delivered();
    // Two presses and two releases, so indexes 0 and 2 are the key downs.
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0].key_code(), 11) << "KeyB under the first settings";
    EXPECT_EQ(delivered[2].key_code(), 8) << "KeyC under the second";
}

// Presses and timers point into the settings they were resolved from without sharing them; when
// the tap takes up other settings while they last, they hold the old ones until they are done,
// and even then the tap does not free them: the next apply does.
TEST(TapCallback, APressOrATimerThatOutlivesItsSettingsHoldsThem) {
    // With no press or timer to hold them, the first settings would be freed by the second apply
    // here, as in the test above. Surviving move_on therefore proves that something holds them.
    auto move_on = [](testing::EngineFixture& f) {
        f.apply("{}");  // other settings...
        f.press(8);     // ...that the tap takes up
        f.release(8);
        f.apply("{}");  // and an apply that frees what the tap let go of
    };
    {
        SCOPED_TRACE("a key whose release taps the modifier its rule names");
        testing::EngineFixture f;
        f.apply(R"({"mine":[{"from":"KeyA","kind":"key","to":"ShiftRight","on":true}]})");
        std::weak_ptr<const CompiledConfig> first = f.engine.compiled_config();
        // The key stays down across move_on, so its release comes when the engine's settings have
        // already been replaced twice.
        f.press(0);
        move_on(f);
        EXPECT_FALSE(first.expired());
        f.release(0);
        std::vector<tessel_platform::Event> posted = f.machine.events.posted();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back().key_code(), 60) << "the release tapped Shift under the old rule";
        EXPECT_FALSE(first.expired()) << "the tap freed them";
        f.apply("{}");
        EXPECT_TRUE(first.expired()) << "the released key still holds them";
    }
    {
        SCOPED_TRACE("a modifier's single-press action, 5 ms after its release");
        testing::EngineFixture f;
        f.apply(R"({"mine":[{"from":"MetaRight","kind":"app",
                             "appPath":"/Applications/Notes.app","on":true}]})");
        std::weak_ptr<const CompiledConfig> first = f.engine.compiled_config();
        f.press(54);
        // The release starts a timer, and move_on runs before its 5 ms are over, so the action
        // fires after the settings have changed.
        f.release(54);
        move_on(f);
        EXPECT_FALSE(first.expired());
        f.advance(std::chrono::milliseconds(5));
        ASSERT_EQ(f.machine.processes.calls().size(), 1u);
        EXPECT_EQ(f.machine.processes.calls()[0].args.back(), "/Applications/Notes.app");
        EXPECT_FALSE(first.expired()) << "the tap freed them";
        f.apply("{}");
        EXPECT_TRUE(first.expired()) << "the timer that ran still holds them";
    }
}

}  // namespace
}  // namespace tessel_lib::engine
