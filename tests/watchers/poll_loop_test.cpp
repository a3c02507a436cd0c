/*
 * Checks the loop that, turn by turn, picks up settings changed by another writer, reports the
 * front application, chooses the input source, lifts or restores the key mapping and looks for
 * scroll utilities and new keyboards. The settings store and the key mapping are the real ones, on
 * top of simulated devices, so tests read the outcome from the mapping in force and the events
 * sent. A front application enters through activate and takes effect at the next turn. Most tests
 * advance the virtual clock by the loop's own wait and then call the turn; the last one lets the
 * loop run on its thread.
 */
#include "lib/poll_loop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "engine/hid_mapping.h"
#include "platform/sim/recording_shell.h"
#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_hidutil.h"
#include "platform/sim/sim_processes.h"
#include "step_clock.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tessel_lib::FrontAppStores;
using tessel_lib::PollLoop;
using tessel_lib::config::Config;
using tessel_platform::Duration;
using tessel_platform::VirtualClock;
using tessel_platform::sim::SentEvent;
using tessel_platform::sim::UsageMapping;

constexpr const char* kOwnId = "com.brindle.tessel";
// The mapping in force while the caps scene is applied: usage 57, Caps Lock, arrives as 109, F18.
// An empty list in a test means that the mapping is lifted.
const std::vector<UsageMapping> kCapsToF18{{57, 109}};

// With this scene on, applying the settings gives kCapsToF18, so a lifted mapping can be told from
// one that was never sent.
Config caps_settings() {
    Config settings;
    settings.scenes.caps = true;
    return settings;
}

// A machine with one built-in keyboard, the real store and HID key mapping, and a loop that
// a test drives turn by turn in virtual time, as its thread would with nothing waking it.
template <typename ClockType>
struct LoopMachine {
    tessel_test::TempDir home_dir{"watchers-home"};
    std::filesystem::path home = home_dir.path();
    std::shared_ptr<ClockType> clock = std::make_shared<ClockType>();
    tessel_lib::config::ConfigStore store{tessel_platform::Environment{home.string()},
                                          [](std::string_view) {}};
    tessel_lib::SettingsApplyLock apply_lock;
    std::vector<std::string> engine_front;
    FrontAppStores front{[this](std::string_view id) { engine_front.emplace_back(id); }};
    tessel_platform::sim::RecordingEmitter emitter;
    tessel_platform::sim::QueuedMainThread main_thread;
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimHidDevices devices;
    tessel_platform::sim::SimHidutil hidutil{devices, processes};
    // The mapping asks for the front application while it is being applied. A pause of one
    // application therefore empties it only if activate named that application before.
    tessel_lib::engine::HidKeyMapping mapping{processes, [] { return false; },
                                              [this] { return front.current_front_app(); }};
    // Key codes that the loop is told are down; they decide whether a change of the mapping has to
    // wait.
    std::set<std::uint16_t> held;
    // Read through a link and used when no observer is installed; with one, the id comes through
    // activate.
    std::optional<std::string> frontmost;
    int dev_checks = 0;
    // Counts full applications of the settings only. A mapping sent again by itself goes through
    // another link and does not show here.
    int settings_applied = 0;
    int scroll_checks = 0;
    std::vector<std::optional<std::string>> input_sources;
    std::unique_ptr<PollLoop> loop;

    explicit LoopMachine(Config settings = caps_settings()) {
        devices.connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
        // The file is written before a loop exists, so the first turn takes it as known and not as
        // a change.
        EXPECT_TRUE(store.save_config_file(settings).ok());
        mapping.apply_key_mapping(settings);  // as the setup step does
        // Throws away the runs made by the setup, so that later calls return only what the loop
        // caused.
        hidutil.take_runs();
    }
    ~LoopMachine() {
        // The loop has to end before its home directory is deleted, as it may still read the
        // settings there.
        loop.reset();
        std::filesystem::remove_all(home);
    }

    // May be called again: the test without an observer replaces the loop that SetUp made.
    void make_loop(bool observer_installed = true) {
        loop = std::make_unique<PollLoop>(
            PollLoop::Links{
                .clock = clock,
                .front = front,
                .store = store,
                .apply_lock = apply_lock,
                .emitter = emitter,
                .main_thread = main_thread,
                .log = *log,
                .own_bundle_id = kOwnId,
                .check_dev_coexistence = [this] { ++dev_checks; },
                .apply_settings =
                    [this](const Config& s) {
                        // This link stands for the program's full apply step, so it has to send
                        // the mapping as well as count.
                        ++settings_applied;
                        mapping.apply_key_mapping(s);
                    },
                .apply_key_mapping = [this](const Config& s) { mapping.apply_key_mapping(s); },
                .clear_applied_mapping = [this] { mapping.clear_applied_mapping(); },
                .list_keyboards = [this] { return mapping.list_keyboards(); },
                .detect_other_scroll_reversers = [this] { ++scroll_checks; },
                .key_down = [this](std::uint16_t code) { return held.count(code) > 0; },
                .frontmost_bundle_id = [this] { return frontmost; },
                .switch_input_source =
                    [this](std::optional<std::string> lang) { input_sources.push_back(lang); },
            },
            observer_installed);
    }

    // The observer reports a new front application (on the main thread).
    void activate(const std::string& id) { front.front_app_callback()(id); }
};

struct PollLoopTest : ::testing::Test {
    LoopMachine<VirtualClock> m;
    // The loop is made here and not with the machine, so a derived fixture can first save other
    // settings and choose the front application.
    void SetUp() override { m.make_loop(); }

    // One wait (nothing wakes it) and the turn after it.
    void turn() {
        // The wait is asked for anew before each turn, because it drops from 300 ms to 30 ms while
        // a change of the mapping is pending.
        m.clock->advance(m.loop->wait_time());
        m.loop->turn();
    }
    // Turns until `total` virtual time has passed.
    void run_for(Duration total) {
        auto end = m.clock->now() + total;
        // A turn that would end past the limit is not begun, and the remaining time is not added
        // to the clock. Three seconds at 300 ms give ten turns, the last exactly at 3.0 s; one
        // second at 30 ms gives 33 turns and stops at 0.99 s.
        while (m.clock->now() + m.loop->wait_time() <= end)
            turn();
    }
    std::vector<SentEvent> events_named(const std::string& name) {
        std::vector<SentEvent> out;
        for (auto& e : m.emitter.events())
            if (e.event == name) out.push_back(e);
        return out;
    }
    std::vector<std::string> log_lines() { return m.log->lines(); }
};

TEST_F(PollLoopTest, WaitsThreeHundredMillisecondsAndRunsTheCoexistenceCheckEveryTurn) {
    EXPECT_EQ(m.loop->wait_time(), 300ms);
    run_for(3s);
    EXPECT_EQ(m.loop->turns(), 10u);
    EXPECT_EQ(m.dev_checks, 10);
}

TEST_F(PollLoopTest, AppliesAnOutsideWritersChangeOnceAndNotTheProgramsOwnSave) {
    turn();
    ASSERT_TRUE(events_named("config-changed").empty());

    // Another writer replaces config.json.
    auto path = m.store.config_path().value();
    {
        std::ofstream out(path.string() + ".other");
        out << R"({"paused": true})";
    }
    // The rename puts the finished file in place in one step, so a turn cannot read it half
    // written.
    std::filesystem::rename(path.string() + ".other", path);
    turn();
    EXPECT_EQ(m.settings_applied, 1);
    EXPECT_EQ(events_named("config-changed"),
              (std::vector<SentEvent>{{"", "config-changed", nullptr}}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"[设置] 另一边改了设置，已重新生效"});
    EXPECT_TRUE(m.hidutil.global_mapping().empty());  // paused: the mapping was emptied

    turn();
    Config own = caps_settings();
    // This save changes the file just as much, from paused back to the caps scene, but it goes
    // through the store, and the loop leaves applying it to whoever saved. The second turn after
    // it shows that the change is not picked up late either.
    ASSERT_TRUE(m.store.save_config_file(own).ok());
    turn();
    turn();
    EXPECT_EQ(m.settings_applied, 1);
    EXPECT_EQ(events_named("config-changed").size(), 1u);
}

TEST_F(PollLoopTest, ReportsOtherProgramsOnlyAndKeepsTheLastOneWhileItsOwnWindowIsInFront) {
    m.activate("com.apple.Safari");
    turn();
    EXPECT_EQ(m.front.last_front(), "com.apple.Safari");

    // The program's own window sends no event and does not replace the last front application.
    m.activate(kOwnId);
    turn();
    EXPECT_EQ(m.front.last_front(), "com.apple.Safari");

    // Returning to Safari is reported again although last_front never changed. The loop has to
    // compare with the id of the turn before, which was the program's own, and not with the last
    // one it reported.
    m.activate("com.apple.Safari");
    turn();
    m.activate("");  // no front application at all
    turn();
    EXPECT_EQ(m.front.last_front(), "com.apple.Safari");

    EXPECT_EQ(events_named("front-changed"),
              (std::vector<SentEvent>{{"main", "front-changed", "com.apple.Safari"},
                                      {"main", "front-changed", "com.apple.Safari"}}));
}

TEST_F(PollLoopTest, WithoutAnObserverItAsksForTheFrontApplicationOnEveryTurn) {
    m.make_loop(/*observer_installed=*/false);
    m.frontmost = "com.microsoft.VSCode";
    turn();
    // No front application becomes an empty id. The engine is told about it, but no event goes
    // out.
    m.frontmost.reset();
    turn();
    EXPECT_EQ(events_named("front-changed"),
              (std::vector<SentEvent>{{"main", "front-changed", "com.microsoft.VSCode"}}));
    EXPECT_EQ(m.engine_front, (std::vector<std::string>{"com.microsoft.VSCode", ""}));
    EXPECT_EQ(m.front.current_front_app(), "");
}

TEST_F(PollLoopTest, SelectsTheInputSourceOfEachApplicationOnTheMainThreadWithTheCapsScene) {
    Config settings = caps_settings();
    settings.capsAuto = true;
    // Safari has no entry in this list, so its turn passes on an empty language rather than
    // skipping the call.
    settings.capsApps = {{.bundle = "com.tencent.xinWeChat", .lang = "zh"},
                         {.bundle = "com.apple.Terminal", .lang = "en"}};
    ASSERT_TRUE(m.store.save_config_file(settings).ok());
    // The loop runs on a thread of its own: the choice is posted to the main thread.
    std::thread([&] { m.main_thread.adopt(); }).join();

    for (const char* id : {"com.apple.Terminal", "com.tencent.xinWeChat", "com.apple.Safari"}) {
        m.activate(id);
        turn();
    }
    // The thread that was adopted as the main one has ended, so calls from this thread queue up
    // instead of running at once.
    EXPECT_TRUE(m.input_sources.empty());
    // Runs the three queued choices in the order of the turns.
    m.main_thread.run_posted();
    EXPECT_EQ(m.input_sources, (std::vector<std::optional<std::string>>{"en", "zh", std::nullopt}));

    settings.paused = true;  // paused everywhere: nothing is switched
    ASSERT_TRUE(m.store.save_config_file(settings).ok());
    m.activate("com.apple.Terminal");
    turn();
    m.main_thread.run_posted();
    // The count still includes only the three earlier choices.
    EXPECT_EQ(m.input_sources.size(), 3u);
}

struct PausedAppTest : PollLoopTest {
    void SetUp() override {
        Config settings = caps_settings();
        settings.apps = {{.bundle = "com.vmware.fusion", .paused = true}};
        ASSERT_TRUE(m.store.save_config_file(settings).ok());
        // The front application and its settings are in place before the loop exists, so the state
        // recorded by the first turn is a mapping in force.
        m.activate("com.apple.Safari");
        PollLoopTest::SetUp();
        turn();  // the first decision only records the state
        ASSERT_FALSE(m.loop->reapply_pending());
        ASSERT_TRUE(m.hidutil.take_runs().empty());
    }
};

TEST_F(PausedAppTest, LiftsTheMappingOnceCommandIsReleasedAndRestoresItWhenTheAppLeaves) {
    m.held = {55};  // Command is down while the paused application comes to the front
    m.activate("com.vmware.fusion");
    turn();
    EXPECT_TRUE(m.loop->reapply_pending());
    // The loop looks more often while it waits for the keys, so the change follows their release
    // within about 30 ms.
    EXPECT_EQ(m.loop->wait_time(), 30ms);
    // A whole second with Command down changes nothing, as the limit of five seconds is still far
    // off.
    run_for(1s);
    EXPECT_EQ(m.hidutil.global_mapping(), kCapsToF18);

    m.held.clear();
    turn();
    EXPECT_FALSE(m.loop->reapply_pending());
    EXPECT_TRUE(m.hidutil.global_mapping().empty());
    EXPECT_EQ(m.loop->wait_time(), 300ms);

    // Not only modifiers hold the change back: with code 79 down the mapping stays lifted through
    // this turn and comes back at the first one after the release.
    m.held = {79};  // F18 (the Caps Lock key) held while leaving
    m.activate("com.apple.Safari");
    turn();
    EXPECT_EQ(m.hidutil.global_mapping(), std::vector<UsageMapping>{});
    m.held.clear();
    turn();
    EXPECT_EQ(m.hidutil.global_mapping(), kCapsToF18);
}

TEST_F(PausedAppTest, SendsTheMappingAfterFiveSecondsAtTheLatest) {
    m.held = {58, 60};  // Option and right Shift never released
    m.activate("com.vmware.fusion");
    // This turn finds the change and starts the five seconds.
    turn();
    ASSERT_TRUE(m.loop->reapply_pending());
    m.clock->advance(4999ms);
    // Called directly, because the helper would add a wait of its own and step over the edge. At
    // 4999 ms the change is still held back; at 5000 ms it is sent although both keys are down.
    m.loop->turn();
    EXPECT_TRUE(m.loop->reapply_pending());
    EXPECT_EQ(m.hidutil.global_mapping(), kCapsToF18);
    m.clock->advance(1ms);
    m.loop->turn();
    EXPECT_FALSE(m.loop->reapply_pending());
    EXPECT_TRUE(m.hidutil.global_mapping().empty());
}

TEST_F(PausedAppTest, NeverResendsWhenTheLiftedStateDoesNotChange) {
    // None of these is paused, the program's own id included, so the lifted state stays false
    // through all four changes.
    for (const char* id : {"com.apple.mail", "com.apple.Safari", kOwnId, "com.apple.Notes"}) {
        m.activate(id);
        turn();
        EXPECT_FALSE(m.loop->reapply_pending()) << id;
    }
    // With the turn in SetUp the clock has reached 1.5 s, before the first keyboard check at 1.8
    // s, so not even a `list` run is recorded.
    EXPECT_TRUE(m.hidutil.take_runs().empty());
}

// The front application becomes paused by new settings while it is in front, which empties the
// mapping there and then; when it leaves for an application that is not paused, the mapping
// comes back.
TEST(PollLoopPaused, AnApplicationPausedWhileInFrontGetsTheMappingBackWhenItLeaves) {
    struct Case {
        const char* how;
        // With true, the loop has to find the change in the file and apply it. With false, the
        // test applies it as the saving code would, and the loop has only to notice the new state.
        bool outside_writer;  // else the program's own save, applied by its caller
    };
    for (const Case c : {Case{"saved by the program", false}, Case{"another writer", true}}) {
        LoopMachine<VirtualClock> m;
        m.make_loop();
        m.activate("com.apple.Safari");
        m.clock->advance(300ms);
        m.loop->turn();
        ASSERT_EQ(m.hidutil.global_mapping(), kCapsToF18) << c.how;

        Config settings = caps_settings();
        settings.apps = {{.bundle = "com.apple.Safari", .paused = true}};
        if (c.outside_writer) {
            auto path = m.store.config_path().value();
            {
                std::ofstream out(path.string() + ".other");
                // The file is replaced as a whole, so it must repeat the caps scene; with the
                // pause alone there would be no mapping to bring back.
                out << R"({"scenes":{"caps":true},"apps":[{"bundle":"com.apple.Safari","paused":true}]})";
            }
            std::filesystem::rename(path.string() + ".other", path);
        } else {
            ASSERT_TRUE(m.store.save_config_file(settings).ok());
            // Safari is in front at this point, so this call already empties the mapping before
            // the loop's turn.
            m.mapping.apply_key_mapping(settings);
        }
        m.clock->advance(300ms);
        // This turn has to record that the mapping is now lifted. If the loop kept its old state,
        // leaving for Notes would look like no change and Caps Lock would stay unmapped.
        m.loop->turn();
        ASSERT_TRUE(m.hidutil.global_mapping().empty()) << c.how;

        m.activate("com.apple.Notes");
        m.clock->advance(300ms);
        m.loop->turn();
        EXPECT_EQ(m.hidutil.global_mapping(), kCapsToF18) << c.how;
    }
}

TEST(PollLoopPaused, PausedEverywhereNeverResendsOnAFrontChange) {
    Config settings = caps_settings();
    settings.paused = true;
    // Without the general pause, entering and leaving this application would lift and restore the
    // mapping. With it the mapping is empty in both places, so nothing is left to send.
    settings.apps = {{.bundle = "com.vmware.fusion", .paused = true}};
    LoopMachine<VirtualClock> m(settings);
    m.make_loop();
    for (const char* id : {"com.apple.Safari", "com.vmware.fusion", "com.apple.Safari"}) {
        m.activate(id);
        m.clock->advance(300ms);
        m.loop->turn();
        EXPECT_FALSE(m.loop->reapply_pending()) << id;
    }
}

TEST_F(PollLoopTest, ChecksScrollUtilitiesAndKeyboardsInTurnEveryOneAndAHalfSeconds) {
    Config settings = caps_settings();
    // The scroll check runs only with this scene on. The two checks share one beat of 1.5 s and
    // take turns: scroll at 0.3, 3.3 and 6.3 s, keyboards at 1.8, 4.8 and 7.8 s.
    settings.scenes.scroll = true;
    ASSERT_TRUE(m.store.save_config_file(settings).ok());

    turn();  // 0.3 s: the first tick is a scroll-utility check
    EXPECT_EQ(m.scroll_checks, 1);
    run_for(1500ms);  // 1.8 s: the first keyboard check only records the list
    EXPECT_EQ(m.hidutil.take_runs().size(), 1u);  // the `list` itself
    EXPECT_TRUE(events_named("keyboards-changed").empty());

    // Connected just after a keyboard check, so it stays unnoticed until the next one three
    // seconds later.
    m.devices.connect({.vendor = 1133, .product = 50475, .name = "USB Receiver"});
    run_for(1500ms);  // 3.3 s: scroll again
    EXPECT_EQ(m.scroll_checks, 2);
    EXPECT_TRUE(events_named("keyboards-changed").empty());
    m.hidutil.take_runs();
    run_for(1500ms);  // 4.8 s: the new keyboard gets the mapping
    EXPECT_EQ(m.hidutil.device_mapping(1133, 50475), kCapsToF18);
    EXPECT_EQ(events_named("keyboards-changed"),
              (std::vector<SentEvent>{{"", "keyboards-changed", nullptr}}));

    settings.scenes.scroll = false;
    ASSERT_TRUE(m.store.save_config_file(settings).ok());
    m.devices.disconnect(1133, 50475);
    run_for(3s);  // 7.8 s: the scroll check is skipped, the keyboard check is not
    EXPECT_EQ(m.scroll_checks, 2);
    // The unplugged keyboard is a change of the list too and sends the second event.
    EXPECT_EQ(events_named("keyboards-changed").size(), 2u);
}

TEST(PollLoopKeyboards, AKeyboardPluggedIntoAnEmptyListGetsItsMappingToo) {
    LoopMachine<VirtualClock> m;
    // Done before the loop exists, so its first keyboard check finds an empty list.
    m.devices.disconnect_all();  // a desktop Mac with no keyboard at start
    m.make_loop();
    for (int i = 0; i < 6; ++i) {  // to 1.8 s: the first keyboard check records no keyboard
        m.clock->advance(300ms);
        m.loop->turn();
    }
    // The recorded empty list has to count as a real earlier state. Taken for no record at all,
    // this keyboard would merely be noted and would get no mapping.
    m.devices.connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
    // Ten more turns reach 4.8 s, the time of the second keyboard check.
    for (int i = 0; i < 10; ++i) {
        m.clock->advance(300ms);
        m.loop->turn();
    }
    EXPECT_EQ(m.hidutil.device_mapping(0x5ac, 0x343), kCapsToF18);
    EXPECT_EQ(m.emitter.events(), (std::vector<SentEvent>{{"", "keyboards-changed", nullptr}}));
}

// The loop on its own thread, in virtual time.
TEST(PollLoopThread, TurnsEveryThreeHundredMillisecondsAndAtOnceOnAFrontChange) {
    LoopMachine<tessel_test::StepClock> m;
    m.make_loop();
    ASSERT_TRUE(m.loop->start().ok());
    // The thread must be in its first wait before the clock moves, or the 299 ms would pass before
    // its wait has begun.
    ASSERT_TRUE(m.clock->wait_for_new_wait(0));

    m.clock->advance(299ms);
    EXPECT_EQ(m.loop->turns(), 0u);
    auto waits = m.clock->waits_started();
    m.clock->advance(1ms);
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));
    EXPECT_EQ(m.loop->turns(), 1u);

    // Virtual time stands still: only the notification can wake the loop.
    waits = m.clock->waits_started();
    m.activate("com.apple.Safari");
    // The next wait begins only after the turn is over, so the turn count and the events can be
    // read without a race.
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));
    EXPECT_EQ(m.loop->turns(), 2u);
    EXPECT_EQ(m.emitter.events(),
              (std::vector<SentEvent>{{"main", "front-changed", "com.apple.Safari"}}));
    m.loop->stop();
}

}  // namespace
