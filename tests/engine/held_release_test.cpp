// What the engine lets go of when the program ends: keys it passed on in another form than the
// hardware pressed them, with the flags their own release would have had, and nothing else.
#include "engine/held_release.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "sim_machine/event_text.h"

namespace tessel_lib::engine {
namespace {

using tessel_platform::Event;
using tessel_platform::EventType;

constexpr std::uint16_t kKeyA = 0;
constexpr std::uint16_t kKeyB = 11;
constexpr std::uint16_t kShiftLeft = 56;
constexpr std::uint16_t kAltRight = 61;

std::vector<std::string> posted_since(const testing::EngineFixture& f, std::size_t from) {
    std::vector<Event> posted = f.machine.events.posted();
    std::vector<std::string> texts;
    for (std::size_t i = from; i < posted.size(); ++i)
        texts.push_back(tessel_sim_machine::event_text(posted[i]));
    return texts;
}

TEST(ReleaseHeldKeys, ReleasesWhatWasReshapedOnceAndLeavesTheRestToTheHardware) {
    const char* const kAToB = R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})";
    const char* const kAToCmdB =
        R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","toMods":["cmd"],"on":true}]})";
    struct Case {
        const char* what;
        const char* settings;
        std::function<void(testing::EngineFixture&)> hands;  // what is done before the end
        std::vector<std::string> posted;                     // by letting go
        std::set<std::uint16_t> apps_hold;                   // afterwards
    } cases[] = {
        {"a key rewritten to another", kAToB, [](auto& f) { f.press(kKeyA); }, {"KeyB up"}, {}},
        {"a key rewritten to a combo: the Command it added is released too",
         kAToCmdB,
         [](auto& f) { f.press(kKeyA); },
         {"KeyB up [cmd]", "MetaLeft release"},
         {}},
        {"the same with Shift held by hand: Shift stays, on the releases too",
         kAToCmdB,
         [](auto& f) {
             f.press(kShiftLeft);
             f.press(kKeyA);
         },
         {"KeyB up [shift cmd lshift]", "MetaLeft release [shift lshift]"},
         {}},
        {"a modifier key remapped to a combo: its press was swallowed",
         R"({"mine":[{"from":"AltRight","kind":"key","to":"KeyB","toMods":["cmd"],"on":true}]})",
         [](auto& f) { f.press(kAltRight); },
         {},
         {}},
        {"a key remapped to a modifier, tapped at its release",
         R"({"mine":[{"from":"KeyA","kind":"key","to":"ShiftRight","on":true}]})",
         [](auto& f) { f.press(kKeyA); },
         {},
         {}},
        {"a mouse button remapped to a combo: posted whole at its press",
         R"({"scenes":{"mouse":true},"mouse":{"5":"copy"}})",
         [](auto& f) {
             f.machine.events.press_button(5);
             f.settle();
         },
         {},
         {}},
        {"a modifier that passed as it is", kAToB, [](auto& f) { f.press(kShiftLeft); }, {}, {}},
        {"a key without a rule", kAToB, [](auto& f) { f.press(8); }, {}, {8}},
        {"a swallowed key without output",
         R"({"mine":[{"from":"KeyA","kind":"nothing","on":true}]})",
         [](auto& f) { f.press(kKeyA); },
         {},
         {}},
        {"a rewritten key already released",
         kAToB,
         [](auto& f) {
             f.press(kKeyA);
             f.release(kKeyA);
         },
         {},
         {}},
    };
    for (const Case& c : cases) {
        testing::EngineFixture f;
        f.apply(c.settings);
        c.hands(f);
        std::size_t before = f.machine.events.posted().size();
        release_held_keys(f.engine);
        f.settle();
        EXPECT_EQ(posted_since(f, before), c.posted) << c.what;
        EXPECT_EQ(f.machine.events.keys_held_by_apps(), c.apps_hold) << c.what;

        before = f.machine.events.posted().size();
        release_held_keys(f.engine);
        f.settle();
        EXPECT_EQ(posted_since(f, before), std::vector<std::string>{}) << c.what << ", twice";
    }
}

// Once the keys were let go of, events pass as they come: the hardware's release of a key that
// was let go of goes on as it is, and a new press is not reshaped into a key nobody releases.
// A relaunched program, which never saw the press, passes that release as it is too.
TEST(ReleaseHeldKeys, EveryEventPassesAsItComesAfterwardsAndInAFreshEngine) {
    const char* const kAToB = R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})";
    testing::EngineFixture f;
    f.apply(kAToB);
    f.press(kKeyA);
    release_held_keys(f.engine);
    f.settle();

    Event up = Event::keyboard(EventType::KeyUp, kKeyA, 0);
    EXPECT_EQ(f.engine.event_tap_callback(up), &up);
    EXPECT_EQ(up.key_code(), kKeyA);
    Event down = Event::keyboard(EventType::KeyDown, kKeyA, 0);
    EXPECT_EQ(f.engine.event_tap_callback(down), &down);
    EXPECT_EQ(down.key_code(), kKeyA) << "not rewritten any more";

    testing::EngineFixture relaunched;
    relaunched.apply(kAToB);
    Event lone_up = Event::keyboard(EventType::KeyUp, kKeyA, 0);
    EXPECT_EQ(relaunched.engine.event_tap_callback(lone_up), &lone_up);
    EXPECT_EQ(lone_up.key_code(), kKeyA);
    EXPECT_TRUE(relaunched.machine.events.posted().empty());
}

}  // namespace
}  // namespace tessel_lib::engine
