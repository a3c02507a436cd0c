// The event-tap thread for real, on a thread of its own, in virtual time.
#include "engine/keyboard_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <thread>

#include "config/config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_lib::engine {

void PrintTo(ListenerState state, std::ostream* out) {
    static const char* const kNames[] = {"NotStarted", "Starting", "AwaitingTrust", "Retrying",
                                         "Looping",    "LastLoop", "Stopping",      "Stopped"};
    *out << kNames[static_cast<int>(state)];
}

namespace {

using namespace std::chrono_literals;
using tessel_platform::Event;
using tessel_platform::EventType;

struct ListenerFixture {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::SimMachine machine{*clock};
    std::shared_ptr<Log> log = Log::in_memory(clock);
    Engine engine{
        EngineServices{*clock, machine.events, machine.accessibility, machine.processes, *log}};

    // Lets virtual time pass in steps until `done` holds (the listener thread sleeps on the
    // virtual clock, so it moves only when the test moves time).
    template <typename Pred>
    bool run_until(Pred done, tessel_platform::Duration step = 10ms) {
        for (int i = 0; i < 20000; ++i) {
            if (done()) return true;
            clock->advance(step);
            std::this_thread::sleep_for(50us);
        }
        return done();
    }
    // Asks the listener to stop, once, and ends whatever loop runs until its thread has
    // returned, so that a test that finds a loop too many fails instead of hanging in the join.
    // Asked again on every turn, the stop would mend a listener that forgets one asked during
    // its last loop. Whole waits of the thread at a time: when it wakes does not matter here.
    bool stop(KeyboardListener& listener) {
        listener.request_stop();
        auto stopped = [&] {
            machine.events.end_run_loop();
            return listener.state() == ListenerState::Stopped;
        };
        if (run_until(stopped, 2s)) return true;
        // Failed already; asked on every turn now, so that its thread returns for the join.
        run_until(
            [&] {
                listener.request_stop();
                return stopped();
            },
            2s);
        return false;
    }
    std::size_t count(const std::string& line) const {
        auto lines = log->lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST(KeyboardListener, WaitsForTrustRetriesAndRestartsItsRunLoop) {
    ListenerFixture f;
    f.machine.accessibility.deny_trust_checks(3);
    f.machine.events.fail_tap_creation(1);
    KeyboardListener listener(f.engine);
    listener.spawn_keyboard_listener();

    ASSERT_TRUE(f.run_until([&] { return f.machine.events.run_loops_started() == 1; }));
    EXPECT_EQ(f.machine.accessibility.trust_checks(), 5u) << "three refusals, then two tries";
    EXPECT_GE(f.clock->now().time_since_epoch(), 8s) << "2 s after each refusal and failure";
    EXPECT_EQ(f.log->lines(),
              (std::vector<std::string>{"[键盘监听] 建不起监听（权限没到位？），2 秒后重试",
                                        "[键盘监听] 已开始"}));
    EXPECT_NE(f.engine.live_tap(), 0u);
    EXPECT_TRUE(f.machine.events.tap_enabled());

    // Events reach the callback on the listener's thread.
    f.engine.apply_engine_config(config::Config{});
    f.machine.events.press_key(0);
    f.machine.events.release_key(0);
    f.machine.events.wait_until_idle();
    EXPECT_EQ(f.machine.events.delivered().size(), 2u);

    // The run loop ends: the tap is forgotten, and a new one comes 2 s later.
    f.machine.events.end_run_loop();
    ASSERT_TRUE(f.run_until([&] { return f.machine.events.run_loops_started() == 2; }));
    EXPECT_EQ(f.count("[键盘监听] 监听停了，2 秒后重试"), 1u);
    EXPECT_EQ(f.count("[键盘监听] 已开始"), 2u);
    f.machine.events.press_key(0);
    f.machine.events.wait_until_idle();
    EXPECT_EQ(f.count("[键盘监听] 收到第一个键盘/鼠标事件，监听正常"), 1u)
        << "written once per process, also across new taps";

    EXPECT_TRUE(f.stop(listener));
}

// Lines typed at start-up wait for this, so that they meet the tap the program starts with
// instead of racing the listener's thread to it; the wait tells what it found.
TEST(KeyboardListener, TellsWhatItsFirstTryFound) {
    struct Case {
        const char* what;
        std::function<void(ListenerFixture&)> machine;
        bool spawn;
        ListenerState found;
    } cases[] = {
        {"never started", [](auto&) {}, false, ListenerState::NotStarted},
        {"trusted", [](auto&) {}, true, ListenerState::Looping},
        {"not trusted", [](auto& f) { f.machine.accessibility.deny_trust_checks(1); }, true,
         ListenerState::AwaitingTrust},
        {"the tap cannot be made", [](auto& f) { f.machine.events.fail_tap_creation(1); }, true,
         ListenerState::Retrying},
    };
    for (const Case& c : cases) {
        ListenerFixture f;
        c.machine(f);
        KeyboardListener listener(f.engine);
        if (c.spawn) listener.spawn_keyboard_listener();
        EXPECT_EQ(listener.wait_for_first_try(), c.found) << c.what;
        EXPECT_EQ(f.engine.live_tap() != 0, c.found == ListenerState::Looping) << c.what;
        EXPECT_EQ(f.machine.accessibility.trust_checks(), c.spawn ? 1u : 0u) << c.what;

        ASSERT_TRUE(f.stop(listener)) << c.what;
        EXPECT_EQ(f.count("[键盘监听] 已开始"), c.found == ListenerState::Looping ? 1u : 0u)
            << c.what << ": no tap is made once asked to stop";
    }
}

std::vector<Event> posted_key_ups(const ListenerFixture& f, std::uint16_t code) {
    std::vector<Event> ups;
    for (const Event& event : f.machine.events.posted())
        if (event.type() == EventType::KeyUp && event.key_code() == code) ups.push_back(event);
    return ups;
}

// Keys reshaped by the engine are let go of on the tap's thread while its loop runs, and on the
// caller's when no loop runs; either way no tap is made afterwards.
TEST(KeyboardListener, LetsGoOfHeldKeysInItsLoopOrBetweenLoops) {
    for (bool loop_ended : {false, true}) {
        ListenerFixture f;
        KeyboardListener listener(f.engine);
        listener.spawn_keyboard_listener();
        ASSERT_TRUE(f.run_until([&] { return f.machine.events.run_loops_started() == 1; }));
        auto settings = config::parse_config(
            R"({"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})");
        ASSERT_TRUE(settings);
        f.engine.apply_engine_config(*settings);
        f.machine.events.press_key(0);
        f.machine.events.wait_until_idle();
        ASSERT_EQ(f.machine.events.keys_held_by_apps(), std::set<std::uint16_t>{11});
        if (loop_ended) {
            f.machine.events.end_run_loop();
            ASSERT_TRUE(
                f.run_until([&] { return f.count("[键盘监听] 监听停了，2 秒后重试") == 1; }));
        }

        listener.stop_and_let_go_of_keys();
        listener.stop_and_let_go_of_keys();
        f.machine.events.wait_until_idle();
        EXPECT_EQ(posted_key_ups(f, 11).size(), 1u) << "ended: " << loop_ended;
        EXPECT_TRUE(f.machine.events.keys_held_by_apps().empty()) << "ended: " << loop_ended;
        EXPECT_EQ(listener.state(), loop_ended ? ListenerState::Stopping : ListenerState::LastLoop)
            << "ended: " << loop_ended;

        // Its thread returns without another tap, past the 2 s it waits after a loop.
        ASSERT_TRUE(f.stop(listener)) << "ended: " << loop_ended;
        EXPECT_EQ(f.count("[键盘监听] 已开始"), 1u) << "ended: " << loop_ended;
        EXPECT_EQ(f.machine.events.run_loops_started(), 1u) << "ended: " << loop_ended;
    }
}

}  // namespace
}  // namespace tessel_lib::engine
