/*
 * Sends mouse and key events through the engine's tap callback and checks what happens to them and
 * what the key test reports. The callback returns the event it was given when it passes and null
 * when it is swallowed. Mouse actions come from the compiled settings, and a release follows the
 * decision made for its press. While testing is on, key and button events also become records,
 * which reach the receiver in the engine's slot on another thread, so the tests wait for them
 * instead of reading them at once.
 */
#include <condition_variable>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "engine/key_test.h"
#include "engine/labels.h"

namespace {

using namespace devices_test;
using tessel_lib::config::Config;
using tessel_lib::config::Rule;
using tessel_lib::engine::Action;
using tessel_lib::engine::action_label;
using tessel_lib::engine::combo_label;
using tessel_lib::engine::KeyTest;
namespace flag = tessel_platform::event_flag;

constexpr std::uint16_t kBracketLeft = 33;

Config mouse_settings() {
    Config c;  // default buttons: 2 keep, 3 back, 4 forward
    c.scenes.mouse = true;
    return c;
}

TEST(MouseButtons, BackButtonRunsItsKeyAndIsSwallowed) {
    Machine m;
    m.apply(mouse_settings());

    Event middle_down = button(true, 2), middle_up = button(false, 2);
    EXPECT_EQ(m.tap(middle_down), &middle_down) << "button 2 keeps its own meaning";
    EXPECT_EQ(m.tap(middle_up), &middle_up);

    Event back_down = button(true, 3), back_up = button(false, 3);
    EXPECT_EQ(m.tap(back_down), nullptr);
    EXPECT_EQ(m.tap(back_up), nullptr);
    m.clock->run_due();
    auto posts = m.posts.take();
    std::vector<std::pair<EventType, std::uint16_t>> keys;
    for (const auto& p : posts) {
        EXPECT_TRUE(p.event.is_own());
        // Modifier changes are left out of the list, so the expectation covers the key's own down
        // and up, in that order, and does not depend on how Command itself is posted.
        if (p.event.type() != EventType::FlagsChanged) {
            EXPECT_TRUE(p.event.flags() & flag::kCommand);
            keys.emplace_back(p.event.type(), p.event.key_code());
        }
    }
    EXPECT_EQ(keys, (std::vector<std::pair<EventType, std::uint16_t>>{
                        {EventType::KeyDown, kBracketLeft}, {EventType::KeyUp, kBracketLeft}}))
        << "Command+BracketLeft once, on the press";

    // Scene off: every button passes.
    m.apply(Config{});
    Event again = button(true, 3);
    EXPECT_EQ(m.tap(again), &again);
}

TEST(MouseButtons, EachActionKind) {
    struct Case {
        const char* value;
        std::optional<Action> action;
    };
    // Values that do nothing have no entry in mouse_actions, and that absence is what lets the
    // button through. "keep" and an unknown word end up the same way.
    const Case cases[] = {
        {"back", Action{Action::Key{33, flag::kCommand}}},
        {"forward", Action{Action::Key{30, flag::kCommand}}},
        {"copy", Action{Action::Key{8, flag::kCommand}}},
        {"paste", Action{Action::Key{9, flag::kCommand}}},
        {"mission", Action{Action::MissionControl{}}},
        {"desktop", Action{Action::Key{103, 0}}},
        {"key", Action{Action::Key{0, flag::kControl | flag::kShift}}},
        {"keep", std::nullopt},
        {"unknown", std::nullopt},
    };
    for (const auto& c : cases) {
        Machine m;
        Config settings;
        settings.scenes.mouse = true;
        settings.mouse = {{"5", c.value}};
        // The custom key is set in every case, yet only "key" uses it: KeyA is code 0, and ctrl
        // and shift become the two flags. The other cases show that it is otherwise ignored.
        settings.mouseKey["5"].to = "KeyA";
        settings.mouseKey["5"].toMods = {"ctrl", "shift"};
        m.apply(settings);
        auto compiled = m.engine.compiled_config();
        auto it = compiled->mouse_actions.find(5);
        // This has to be an ASSERT, because the iterator is dereferenced below when an action is
        // expected.
        ASSERT_EQ(it != compiled->mouse_actions.end(), c.action.has_value()) << c.value;
        if (c.action) {
            EXPECT_EQ(it->second, *c.action) << c.value;
        }

        Event down = button(true, 5);
        EXPECT_EQ(m.tap(down) == nullptr, c.action.has_value()) << c.value;
    }
}

// Collects what the forwarder sends, from its thread.
struct Received {
    // Guards records, which are filled on the forwarder's thread and read on the test's.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<KeyTest> records;

    void add(const KeyTest& t) {
        std::lock_guard lock(mutex);
        records.push_back(t);
        cv.notify_all();
    }
    // Waits at most five seconds of real time, not virtual time, and returns whatever has arrived.
    // That can be fewer than n or more, so callers check the result. The exchange leaves the list
    // empty for the next wait.
    std::vector<KeyTest> wait_for(std::size_t n) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return records.size() >= n; });
        return std::exchange(records, {});
    }
};

struct KeyTestMachine : Machine {
    Received received;

    // The receiver is installed before testing is switched on, since a record made without one is
    // dropped. The settings give each kind of note a source: the back button, the Caps Lock scene
    // and a rule from KeyA to KeyB.
    KeyTestMachine() {
        engine.slots().key_test.set([this](KeyTest t) { received.add(t); });
        Config c = mouse_settings();
        c.scenes.caps = true;
        Rule rule;
        rule.from = "KeyA";
        rule.kind = "key";
        rule.to = "KeyB";
        rule.on = true;
        c.mine.push_back(rule);
        apply(c);
        engine.set_testing(true);
    }

    // The event is taken by value so that a temporary can be passed, while the tap needs one it
    // can modify. Running what is due lets the engine's queued work finish before the next event
    // arrives.
    void feed(Event e) {
        tap(e);
        clock->run_due();
    }
};

Event key(EventType type, std::uint16_t code, std::uint64_t flags = 0, bool repeat = false) {
    return Event::keyboard(type, code, flags, repeat);
}

// Eleven events go in and nine records come out, because the auto-repeat and the scroll are not
// reported. Notes belong to presses; a release has an empty one even when its press had a note.
TEST(KeyTestReport, RecordsWithTheirNotes) {
    KeyTestMachine m;
    const std::string rule_note = combo_label(11, 0);  // what KeyA does: KeyB
    const std::string back_note = action_label(Action{Action::Key{kBracketLeft, flag::kCommand}});

    m.feed(key(EventType::KeyDown, 0));
    m.feed(key(EventType::KeyDown, 0, 0, true));  // auto-repeat: not reported
    m.feed(key(EventType::KeyUp, 0));
    // A modifier sends the same event type both ways, so the flags decide: with the Shift flag set
    // it is a press, without it a release.
    m.feed(key(EventType::FlagsChanged, 60, flag::kShift | flag::kDeviceRightShift));
    m.feed(key(EventType::FlagsChanged, 60, 0));
    m.feed(key(EventType::KeyDown, 52));  // no name
    m.feed(button(true, 3));
    m.feed(button(false, 3));
    m.feed(wheel(-1));                    // scrolling is the scroll test's
    m.feed(key(EventType::KeyDown, 79));  // F18: the Caps Lock key under the HID mapping
    m.feed(key(EventType::KeyUp, 79));

    auto records = m.received.wait_for(9);
    ASSERT_EQ(records.size(), 9u);
    // The fields are key name, button number, note and whether it is a release. A key has button
    // -1, a button has an empty name, and a key without a known name has both.
    const std::vector<KeyTest> expected = {
        {"KeyA", -1, rule_note, false},
        {"KeyA", -1, "", true},
        {"ShiftRight", -1, "", false},
        {"ShiftRight", -1, "", true},
        {"", -1, "", false},
        {"", 3, back_note, false},
        {"", 3, "", true},
        {"CapsLock", -1, records[7].note, false},
        {"CapsLock", -1, "", true},
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(records[i], expected[i]) << i;
    EXPECT_FALSE(records[7].note.empty()) << "the Caps Lock scene says what the key did";
}

// Caps Lock sends one flags change for a whole press, so a single event has to produce both
// records, the press first. Otherwise the key would seem to stay down.
TEST(KeyTestReport, CapsLockKeyGivesPressAndRelease) {
    KeyTestMachine m;
    m.apply(Config{});  // no scenes: the key arrives as Caps Lock itself
    m.feed(key(EventType::FlagsChanged, 57, flag::kCapsLock));
    auto records = m.received.wait_for(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].code, "CapsLock");
    EXPECT_FALSE(records[0].up);
    EXPECT_EQ(records[1], (KeyTest{"CapsLock", -1, "", true}));
}

TEST(KeyTestReport, PausedAndGuardedKeysHaveEmptyNotes) {
    KeyTestMachine m;
    Config paused = mouse_settings();
    paused.scenes.caps = true;
    paused.paused = true;
    m.apply(paused);
    m.feed(key(EventType::KeyDown, 79));  // bypassed: F18 is reported as itself
    m.feed(button(true, 3));              // passes untouched, nothing to note

    // Removing the pause first leaves the guard as the only thing acting on the next key. The key
    // is still reported although it is swallowed.
    m.apply(Config{});
    m.engine.set_test_guard(true);
    m.feed(key(EventType::KeyDown, 0));  // swallowed by the fresh guard

    auto records = m.received.wait_for(3);
    EXPECT_EQ(records, (std::vector<KeyTest>{
                           {"F18", -1, "", false}, {"", 3, "", false}, {"KeyA", -1, "", false}}));
}

// Setting the slot reports whether it was still free. The first event is dropped, not kept for
// later: were it queued, a KeyA press would arrive ahead of the release expected at the end.
TEST(KeyTestReport, NothingIsSentWithoutTheShellsSlotAndOnlyTheFirstSlotCounts) {
    Machine m;
    m.apply(Config{});
    m.engine.set_testing(true);
    Event before = key(EventType::KeyDown, 0);
    m.tap(before);  // no slot yet: dropped

    Received received;
    EXPECT_TRUE(m.engine.slots().key_test.set([&](KeyTest t) { received.add(t); }));
    EXPECT_FALSE(m.engine.slots().key_test.set(
        [](KeyTest) { ADD_FAILURE() << "a second receiver must not be called"; }));
    Event after = key(EventType::KeyUp, 0);
    m.tap(after);
    EXPECT_EQ(received.wait_for(1), (std::vector<KeyTest>{{"KeyA", -1, "", true}}));
}

}  // namespace

namespace {

// Settings applied while a button is held: its release goes the way its press went, whatever
// the new settings say, so no application is left with a button stuck down.
TEST(MouseButtons, ReleaseFollowsItsPressAcrossApplies) {
    Config off;
    Config paused = mouse_settings();
    paused.paused = true;
    // The two flags say whether the tap returns the event. They are equal in every case, which is
    // the rule being tested: in the second case the press was swallowed, so the release is
    // swallowed too, although the new settings would let the button pass.
    struct Case {
        const char* name;
        Config at_press;
        Config at_release;
        bool press_passes;
        bool release_passes;
    } cases[] = {
        {"passed press, action added", off, mouse_settings(), true, true},
        {"swallowed press, action removed", mouse_settings(), off, false, false},
        {"pressed while paused", paused, mouse_settings(), true, true},
        {"unchanged settings", mouse_settings(), mouse_settings(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.apply(c.at_press);
        Event down = button(true, 3);
        EXPECT_EQ(m.tap(down) != nullptr, c.press_passes);
        m.apply(c.at_release);
        Event up = button(false, 3);
        EXPECT_EQ(m.tap(up) != nullptr, c.release_passes);
        // The memory is spent: a later click follows the settings of its own time.
        Event again_down = button(true, 3), again_up = button(false, 3);
        bool passes = m.tap(again_down) != nullptr;
        // Only the agreement of press and release is checked for this second click; which way it
        // goes depends on the settings applied last.
        EXPECT_EQ(m.tap(again_up) != nullptr, passes);
    }
}

}  // namespace
