// The key path on its real threads: the tap thread handles events while the clock's timer
// thread runs holds, double presses and actions, and settings are applied from a third thread.
// Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../engine_fixture.h"
#include "engine/engine.h"
#include "engine/keyboard_listener.h"
#include "engine/log.h"
#include "engine/tap_log.h"
#include "platform/sim/sim_machine.h"
#include "platform/utf8.h"

namespace tessel_lib::engine {
namespace {

using namespace std::chrono_literals;

EngineOptions deferring_tap_logs() {
    EngineOptions options;
    options.defer_tap_logs = true;
    return options;
}

config::Config settings_with(bool paused) {
    auto settings =
        config::parse_config(R"({"scenes":{"caps":true,"guard":true,"habit":true,"fill":true},
        "mine":[
          {"from":"KeyH","kind":"key","to":"KeyJ","how":"hold","on":true},
          {"from":"KeyD","kind":"key","to":"KeyC","toMods":["cmd"],"how":"double","on":true},
          {"from":"KeyD","kind":"key","to":"KeyX","on":true},
          {"from":"KeyA","kind":"key","to":"KeyB","on":true},
          {"from":"MetaRight","kind":"key","to":"Escape","how":"hold","on":true},
          {"from":"MetaRight","kind":"nothing","on":true}]})");
    settings->paused = paused;
    return *settings;
}

TEST(EngineThreads, KeysTimersAndAppliesRunTogether) {
    std::shared_ptr<tessel_platform::Clock> clock = tessel_platform::real_clock();
    tessel_platform::sim::SimMachine machine(*clock);
    std::shared_ptr<Log> log = Log::in_memory(clock);
    {
        Engine engine(
            EngineServices{*clock, machine.events, machine.accessibility, machine.processes, *log},
            deferring_tap_logs());
        engine.apply_engine_config(settings_with(false));
        KeyboardListener listener(engine);
        listener.spawn_keyboard_listener();
        while (machine.events.run_loops_started() == 0)
            std::this_thread::sleep_for(1ms);

        std::atomic<bool> done{false};
        std::thread applier([&] {
            bool paused = false;
            while (!done.load()) {
                engine.apply_engine_config(settings_with(paused));
                engine.set_engine_front_app(paused ? "com.apple.finder" : "com.apple.TextEdit");
                engine.set_testing(paused);
                paused = !paused;
                std::this_thread::sleep_for(3ms);
            }
        });

        const std::uint16_t keys[] = {4, 2, 0, 54, 57, 12, 115, 123};
        for (int round = 0; round < 40; ++round) {
            for (std::uint16_t key : keys) {
                machine.events.press_key(key);
                if (round % 3 == 0) machine.events.repeat_key(key);
                std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 4)));
                machine.events.release_key(key);
            }
            if (round % 10 == 0) std::this_thread::sleep_for(20ms);
        }
        done.store(true);
        applier.join();

        // Let every hold, double-press and resync timer run out, then stop the tap thread.
        std::this_thread::sleep_for(700ms);
        machine.events.wait_until_idle();
        listener.request_stop();
        machine.events.end_run_loop();
    }
    EXPECT_TRUE(machine.events.keys_held_by_apps().empty());
}

// A release that comes while an apply is under way can start a timer into the settings the tap
// has just let go of: the timer must keep them until it has run (caught by the sanitizer tiers).
TEST(EngineThreads, ATimerStartedAsSettingsChangeKeepsThem) {
    testing::EngineFixture f;
    const std::string rules = R"({"mine":[
        {"from":"MetaRight","kind":"app","appPath":"/Applications/Notes.app","on":true},
        {"from":"KeyH","kind":"app","appPath":"/Applications/Notes.app","on":true},
        {"from":"KeyH","kind":"nothing","how":"hold","on":true},
        {"from":"KeyD","kind":"app","appPath":"/Applications/Notes.app","how":"double","on":true}]})";
    f.apply(rules);
    std::atomic<bool> done{false};
    std::thread applier([&] {
        while (!done.load())
            f.apply(rules);
    });
    for (int round = 0; round < 2000; ++round) {
        for (std::uint16_t key : {54, 4, 2, 2}) {
            f.press(key);
            f.release(key);
        }
        f.advance(6ms);
    }
    done.store(true);
    applier.join();
    f.advance(1s);
    EXPECT_TRUE(f.machine.events.keys_held_by_apps().empty());
}

// Whoever waits for the front application (the terminal's `front` line) is woken by the change
// itself, and a change that never comes lets the wait go at its bound.
TEST(EngineThreads, AWaitForTheFrontApplicationEndsWithItsChange) {
    testing::EngineFixture f;
    std::thread activation([&] {
        std::this_thread::sleep_for(20ms);
        f.engine.set_engine_front_app("com.apple.TextEdit");
        f.engine.set_engine_front_app("com.apple.Safari");
    });
    EXPECT_TRUE(f.engine.wait_for_engine_front("com.apple.Safari", 30s));
    activation.join();
    EXPECT_FALSE(f.engine.wait_for_engine_front("com.apple.finder", 20ms));
}

TEST(DeferredLog, WritesEveryLineInOrderOffTheCallingThread) {
    std::vector<std::string> written;
    std::mutex mutex;
    std::thread::id writer_thread;
    {
        DeferredLog log(*tessel_platform::real_clock(), [&](std::string_view line) {
            std::lock_guard lock(mutex);
            written.emplace_back(line);
            writer_thread = std::this_thread::get_id();
        });
        for (int i = 0; i < 50; ++i)
            log.push("line " + std::to_string(i));
    }
    ASSERT_EQ(written.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(written[i], "line " + std::to_string(i));
    EXPECT_NE(writer_thread, std::this_thread::get_id());
}

// After a second without lines the writer stops its cadence and sleeps until a line wakes it;
// lines pushed around that moment, each waited for before the next, must all arrive.
TEST(DeferredLog, ALineThatComesAsTheWriterFallsAsleepWakesIt) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t count = 0;
    auto wait_for_lines = [&](std::size_t wanted) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 60s, [&] { return count >= wanted; });
    };
    DeferredLog log(*tessel_platform::real_clock(), [&](std::string_view) {
        std::lock_guard lock(mutex);
        ++count;
        arrived.notify_all();
    });
    log.push("first");
    ASSERT_TRUE(wait_for_lines(1));
    constexpr auto kIdle = DeferredLog::kCadence * DeferredLog::kIdleCadences;
    std::size_t pushed = 1;
    for (auto pause : {kIdle + 200ms, kIdle, kIdle + 20ms}) {
        std::this_thread::sleep_for(pause);
        log.push("after a pause");
        ASSERT_TRUE(wait_for_lines(++pushed)) << "a line waited for a wake-up that never came";
    }
}

TEST(DeferredLog, CutsALongLineBeforeACharacterThatDoesNotFitWhole) {
    std::vector<std::string> written;
    std::mutex mutex;
    std::string chinese;
    while (chinese.size() <= DeferredLog::kSlotBytes)
        chinese += "键";  // three bytes: after the "a" below, the slot ends inside one
    {
        DeferredLog log(*tessel_platform::real_clock(), [&](std::string_view line) {
            std::lock_guard lock(mutex);
            written.emplace_back(line);
        });
        log.push("a" + chinese);
        log.push(std::string(DeferredLog::kSlotBytes + 10, 'x'));
    }
    static_assert((DeferredLog::kSlotBytes - 1) % 3 != 0);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(tessel_platform::valid_utf8(written[0]));
    EXPECT_EQ(written[0].size(), 1 + (DeferredLog::kSlotBytes - 1) / 3 * 3);
    EXPECT_EQ(written[0], ("a" + chinese).substr(0, written[0].size()));
    EXPECT_EQ(written[1], std::string(DeferredLog::kSlotBytes, 'x'));
}

}  // namespace
}  // namespace tessel_lib::engine
