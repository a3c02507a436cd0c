/*
 * Checks the watch that reports a key which the keyboard hardware sent but the event tap did not
 * receive. The machine wires the watch's links to its own fields, so a test changes a field and
 * the next check sees it. Most tests play both sides by hand on one thread: they stamp a press,
 * mark the key as seen or not, move the virtual clock and call the check. The last test starts the
 * watch's own threads and steps their clock instead. Results come back as records through the
 * key_taken slot and as lines in an in-memory log; the list of tap owners is also tested directly.
 */
#include "hidwatch/hid_watch.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "hidwatch/tap_owners.h"
#include "platform/sim/sim_hid_reader.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/sim_tap_list.h"
#include "platform/sim/virtual_clock.h"
#include "step_clock.h"

namespace {

using namespace std::chrono_literals;
using tessel_lib::engine::KeyTaken;
using tessel_lib::hidwatch::HidWatch;
using tessel_platform::EventTapInformation;
using tessel_platform::TapOptions;
using tessel_platform::TapPoint;

constexpr std::int32_t kOwnPid = 4242;
constexpr std::uint32_t kUsageA = 4, kUsageCapsLock = 57;
// These are key codes as the tap sees them, a different numbering from the usages above: A is
// usage 4 but code 0. Caps Lock is 57 in both, so a mix-up of the two would not show with that key
// alone.
constexpr std::uint16_t kCodeA = 0, kCodeCapsLock = 57, kCodeF18 = 79, kCodeControl = 59;
constexpr const char* kModifierMappingKey = "com.apple.keyboard.modifiermapping.1452-835-0";

// Secure input as the registry reports it: scripted answers first, then the holder.
struct ScriptedSecureInput final : tessel_platform::SecureInputRegistry {
    mutable std::mutex mutex;
    // One query uses up one answer, and an empty optional is an answer too: a session without a
    // holder. It is mutable because the const query has to pop it. When the queue is empty, holder
    // answers.
    mutable std::deque<std::optional<std::int32_t>> script;
    std::optional<std::int32_t> holder;

    std::optional<nlohmann::json> console_users() const override {
        std::lock_guard lock(mutex);
        auto pid = holder;
        if (!script.empty()) {
            pid = script.front();
            script.pop_front();
        }
        nlohmann::json session = {{"kCGSSessionUserIDKey", 501}};
        // Without a holder the key is left out rather than set to null or 0, so the session itself
        // is still listed.
        if (pid) session["kCGSSessionSecureInputPID"] = *pid;
        return nlohmann::json::array({session});
    }
};

// VirtualClock suits tests that make the calls themselves. StepClock also lets a test wait until a
// thread has begun a new wait, which the threaded test needs before it moves the time.
template <typename ClockType>
struct WatchMachine {
    std::shared_ptr<ClockType> clock = std::make_shared<ClockType>();
    tessel_platform::sim::SimHidReader reader;
    tessel_platform::sim::SimTapList taps;
    // Has to stay above preferences and running, which take it in their initializers.
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimPreferences preferences{processes};
    tessel_platform::sim::SimRunningProcesses running{processes};
    ScriptedSecureInput secure;
    std::map<std::int32_t, tessel_lib::system::RunningApplicationInfo> apps;
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    tessel_lib::engine::EngineSlots slots;
    std::atomic<bool> yielded{false};
    std::atomic<bool> live{true};
    // Both physical keys have a rule from the start, so a test of a key without one must clear the
    // set.
    std::set<std::uint16_t> rules{kCodeA, kCodeCapsLock};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> own_pairs;
    mutable std::mutex reports_mutex;
    std::vector<KeyTaken> reports_;
    // As the last field, the watch is built after the fields its links name and destroyed before
    // them, so its callbacks do not outlive the data they read.
    HidWatch watch{HidWatch::Links{
        .clock = clock,
        .reader = reader,
        .taps = taps,
        .preferences = preferences,
        .secure_input = secure,
        .applications = applications(),
        .runner = processes,
        .log = *log,
        .slots = slots,
        .yielded_to_dev = [this] { return yielded.load(); },
        .tap_live = [this] { return live.load(); },
        .key_has_rule = [this](std::uint16_t code) { return rules.count(code) > 0; },
        .mapped_usages =
            [this](std::uint64_t usage) {
                // The usage itself always comes first, then the targets of own_pairs. With the
                // pair {57, 109}, usage 57 gives 57 and 109, while usage 4 gives only 4.
                std::vector<std::uint64_t> out{usage};
                for (auto [src, dst] : own_pairs)
                    if (src == usage) out.push_back(dst);
                return out;
            },
        .own_pid = kOwnPid,
    }};

    tessel_lib::system::ApplicationOfPid applications() {
        return
            [this](std::int32_t pid) -> std::optional<tessel_lib::system::RunningApplicationInfo> {
                // The map is searched at the time of the call, so a test may add applications
                // after the watch was built. A pid without an entry gives no application, which
                // sends the naming of a tap's owner on to ps.
                auto it = apps.find(pid);
                if (it == apps.end()) return std::nullopt;
                return it->second;
            };
    }

    WatchMachine() {
        // The constructor's body runs after the watch exists but before a test can make a check,
        // so no record is lost. The lock is needed because the threaded test receives records on
        // another thread.
        slots.key_taken.set([this](KeyTaken record) {
            std::lock_guard lock(reports_mutex);
            reports_.push_back(std::move(record));
        });
    }
    std::vector<KeyTaken> reports() const {
        // Returns a copy made under the lock, so a test can compare it while further records
        // arrive.
        std::lock_guard lock(reports_mutex);
        return reports_;
    }
    // A usage is written here with its page in the upper 32 bits: 0x700000039 is page 7, usage
    // 0x39, which is 57 or kUsageCapsLock. The destination has the same form, so 0x7000000E0 stays
    // on page 7, while 0xFF00000004 is on page 0xFF and must not be taken for key A, although its
    // lower part is 4 as well.
    void remap_caps_lock_to(std::uint64_t destination) {
        preferences.set(tessel_platform::kAnyApplication, kModifierMappingKey,
                        nlohmann::json::array({{{"HIDKeyboardModifierMappingSrc", 0x700000039},
                                                {"HIDKeyboardModifierMappingDst", destination}}}),
                        tessel_platform::PrefHost::Current);
    }
};

using Machine = WatchMachine<tessel_platform::VirtualClock>;

// A press at 1 s, checked 300 ms later, as the checker does.
bool reported_after(Machine& m, std::uint32_t usage, const std::function<void()>& at_press = {}) {
    m.clock->advance(1s);
    auto press = m.watch.stamp();
    // Runs at the very time of the stamp, so a key marked here counts as seen 0 ms after the
    // press.
    if (at_press) at_press();
    m.clock->advance(300ms);
    m.watch.check_key_taken(press, usage);
    // True if the machine holds a record from this or an earlier press. The answer therefore
    // speaks for one press only on a fresh machine; the test that presses repeatedly ignores it
    // and compares the records.
    return !m.reports().empty();
}

TEST(KeyTakenCheck, TheTapMustSeeTheKeyWithinThreeHundredMillisecondsEitherWay) {
    struct Case {
        std::optional<int> seen_at_ms;  // relative to the press; none: never
        bool reported;
    };
    // Both edges belong to the window: a sighting 300 ms before or after the press explains it,
    // one 301 ms before does not.
    for (auto c : std::vector<Case>{
             {-301, true}, {-300, false}, {0, false}, {300, false}, {std::nullopt, true}}) {
        Machine m;
        if (c.seen_at_ms && *c.seen_at_ms < 0) {
            // An early sighting has to be marked before the stamp is taken. For -301 the clock
            // goes to 699 ms, the key is marked, and 301 ms later the press falls at 1000 ms as in
            // the other cases.
            m.clock->advance(std::chrono::milliseconds(1000 + *c.seen_at_ms));
            m.watch.mark_key_seen_by_tap(kCodeA);
            m.clock->advance(std::chrono::milliseconds(-*c.seen_at_ms));
        } else {
            m.clock->advance(1s);
        }
        auto press = m.watch.stamp();
        if (c.seen_at_ms && *c.seen_at_ms >= 0) {
            m.clock->advance(std::chrono::milliseconds(*c.seen_at_ms));
            m.watch.mark_key_seen_by_tap(kCodeA);
        }
        // Brings the check to 1300 ms in each case: a key seen at 300 leaves nothing to wait, one
        // seen at 0, earlier or never leaves the full 300 ms.
        m.clock->advance(std::chrono::milliseconds(300 - std::max(0, c.seen_at_ms.value_or(0))));
        m.watch.check_key_taken(press, kUsageA);
        // The 9999 is only the failure message's sign for a key that was never seen.
        EXPECT_EQ(!m.reports().empty(), c.reported) << c.seen_at_ms.value_or(9999);
    }
}

TEST(KeyTakenCheck, ReportsOnlyKeysThatNothingElseExplains) {
    struct Case {
        const char* what;
        std::uint32_t usage;
        std::function<void(Machine&)> before;  // before the press
        std::function<void(Machine&)> at_press;
        bool reported;
    };
    // The first row is the plain miss, and the key A rows after it change one condition each, so a
    // wrong result points to that condition. In the last two rows own_pairs is empty, so the Caps
    // Lock target can come only from the system's preference.
    const std::vector<Case> cases = {
        {"a key with a rule that the tap never saw", kUsageA, {}, {}, true},
        {"a key without a rule", kUsageA, [](Machine& m) { m.rules.clear(); }, {}, false},
        {"yielded to a development build",
         kUsageA,
         [](Machine& m) { m.yielded = true; },
         {},
         false},
        {"no live tap yet", kUsageA, [](Machine& m) { m.live = false; }, {}, false},
        {"secure input on", kUsageA, [](Machine& m) { m.secure.holder = 88; }, {}, false},
        {"secure input started during the check",
         kUsageA,
         [](Machine& m) {
             // The first query finds no holder and the second finds process 88. A watch that asked
             // only once would report the key here.
             m.secure.script = {std::nullopt, 88};
         },
         {},
         false},
        {"Caps Lock seen as F18 through the program's mapping", kUsageCapsLock,
         [](Machine& m) {
             // Caps Lock then reaches the tap as F18, whose code is 79, so the check has to accept
             // a sighting of the mapped key in place of code 57.
             m.own_pairs = {{57, 109}};
         },
         [](Machine& m) { m.watch.mark_key_seen_by_tap(kCodeF18); }, false},
        {"Caps Lock mapped to F18 but never seen",
         kUsageCapsLock,
         [](Machine& m) {
             // The same mapping without a sighting: being mapped does not excuse a key that
             // arrived under neither code.
             m.own_pairs = {{57, 109}};
         },
         {},
         true},
        {"Caps Lock seen as Control through the system's remapping", kUsageCapsLock,
         [](Machine& m) { m.remap_caps_lock_to(0x7000000E0); },
         [](Machine& m) { m.watch.mark_key_seen_by_tap(kCodeControl); }, false},
        {"Caps Lock remapped by the system outside the keyboard page",
         kUsageCapsLock,
         [](Machine& m) { m.remap_caps_lock_to(0xFF00000004); },
         {},
         false},
    };
    for (const auto& c : cases) {
        Machine m;
        if (c.before) c.before(m);
        EXPECT_EQ(reported_after(m, c.usage,
                                 [&] {
                                     // Calling an empty std::function throws, and the lambda
                                     // around it is never empty, so the test for a missing step
                                     // has to be made here.
                                     if (c.at_press) c.at_press(m);
                                 }),
                  c.reported)
            << c.what;
    }
}

TEST(KeyTakenCheck, LogsOnceReportsEveryMissAndAnnouncesTheKeysReturn) {
    Machine m;
    // The program's own tap is in the list as well, which shows that it is not named among the
    // owners.
    m.taps.install_keyboard_tap(kOwnPid);
    m.taps.install_keyboard_tap(501);
    m.apps[501] = {.bundle_path = "/Applications/Hammer.app", .localized_name = "Hammer"};

    // The first miss flags the key and writes the line; the next two find it flagged and only send
    // their records.
    for (int i = 0; i < 3; ++i)
        reported_after(m, kUsageA);
    // The last field is true for a miss and false for the key's return, which names no owners.
    const KeyTaken taken{"KeyA", {"Hammer"}, true};
    EXPECT_EQ(m.reports(), (std::vector<KeyTaken>{taken, taken, taken}));
    EXPECT_EQ(m.log->lines(),
              std::vector<std::string>{
                  "[被拦] 键盘按了 KeyA，键盘监听没收到；能拦键盘的别的软件：Hammer"});
    EXPECT_TRUE(m.watch.flagged(kCodeA));

    m.watch.mark_key_seen_by_tap(kCodeA);  // on the tap thread: the report waits for the clock
    EXPECT_EQ(m.reports().size(), 3u);
    m.clock->run_due();
    EXPECT_EQ(m.reports().back(), (KeyTaken{"KeyA", {}, false}));
    // The first sighting has cleared the flag, so this one announces nothing and the count stays
    // at four.
    m.watch.mark_key_seen_by_tap(kCodeA);
    m.clock->run_due();
    EXPECT_EQ(m.reports().size(), 4u);

    m.taps.set_failing(true);
    // The last sighting is now a second older than the press and so outside the window. The key is
    // flagged anew with a line of its own, and the unreadable tap list costs only the names, not
    // the report.
    reported_after(m, kUsageA);
    EXPECT_EQ(m.log->lines(),
              (std::vector<std::string>{
                  "[被拦] 键盘按了 KeyA，键盘监听没收到；能拦键盘的别的软件：Hammer",
                  "[被拦] KeyA 又收得到了",
                  "[被拦] 键盘按了 KeyA，键盘监听没收到；能拦键盘的别的软件：（没找到）"}));
}

TEST(EventTapOwners, NamesActiveKeyboardTapsOfOtherProgramsAtTheHidLevelOnce) {
    Machine m;
    // A tap that meets all the conditions. The calls below change one field at a time, so a tap
    // that is left out fails for that field alone.
    auto tap = [](std::int32_t pid) {
        return EventTapInformation{.tap_point = TapPoint::Hid,
                                   .options = TapOptions::Default,
                                   .events_of_interest = tessel_platform::kKeyDownMask,
                                   .tapping_process = pid,
                                   .process_being_tapped = 0,
                                   .enabled = true};
    };
    auto with = [&](std::int32_t pid, auto change) {
        auto t = tap(pid);
        change(t);
        m.taps.install(t);
    };
    with(601, [](auto& t) { t.options = TapOptions::ListenOnly; });
    with(602, [](auto& t) { t.enabled = false; });
    with(603, [](auto& t) { t.tap_point = TapPoint::Session; });
    with(604, [](auto& t) { t.process_being_tapped = 77; });
    // A mask without key events: such a tap sits at the right level but cannot take a key.
    with(605, [](auto& t) { t.events_of_interest = std::uint64_t{1} << 22; });
    with(kOwnPid, [](auto&) {});
    // Interest in flag changes is enough, because modifier keys arrive as those events and not as
    // key-downs.
    with(610, [](auto& t) { t.events_of_interest = tessel_platform::kFlagsChangedMask; });
    with(611, [](auto&) {});
    with(612, [](auto&) {});  // a second process of the same application
    with(613, [](auto&) {});  // another copy of the program itself
    with(614, [](auto&) {});  // no application: the name comes from ps
    m.apps[610] = {.bundle_path = {}, .localized_name = "Typist"};
    m.apps[611] = {.bundle_path = "/Applications/Hammer.app", .localized_name = "Hammer"};
    m.apps[612] = {.bundle_path = "/Applications/Hammer.app", .localized_name = "Hammer"};
    // Its pid differs from kOwnPid, so comparing pids does not exclude it; it has to be recognized
    // by its application.
    m.apps[613] = {.bundle_path = "/Applications/Keyloft.app", .localized_name = "Keyloft"};
    m.running.start(
        {.pid = 614, .name = "keyhookd", .path = "/usr/local/bin/keyhookd", .args = {}});

    // The names follow the order in which the taps were installed, and 611 and 612 share one
    // entry.
    EXPECT_EQ(
        tessel_lib::hidwatch::event_tap_owners(m.taps, kOwnPid, m.applications(), m.processes),
        (std::vector<std::string>{"Typist", "Hammer", "keyhookd"}));
}

// The two threads of the watch, in virtual time.
TEST(HidWatchThreads, ReadsOnceAccessIsGrantedRetriesEveryThirtySecondsAndChecksAfter300Ms) {
    WatchMachine<tessel_test::StepClock> m;
    m.reader.set_access(tessel_platform::HidAccess::Denied);
    m.watch.start();
    ASSERT_TRUE(m.clock->wait_for_new_wait(0));  // the reader's 30 s pause
    // Missing access is waited out without a line, unlike the failed open that follows.
    EXPECT_TRUE(m.log->lines().empty());

    m.reader.set_access(tessel_platform::HidAccess::Granted);
    // Read as an unsigned 32-bit number this is 0xe00002e2, the form that the log line shows.
    m.reader.set_open_result(-536870174);
    // The count must be read before the clock moves. Read afterwards, it could already include the
    // thread's next wait, and the test would stand waiting for one more.
    auto waits = m.clock->waits_started();
    m.clock->advance(30s);
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));
    EXPECT_EQ(m.log->lines(),
              std::vector<std::string>{"[被拦] 直接读键盘失败（0xe00002e2），30 秒后重试"});

    m.reader.set_open_result(0);
    m.clock->advance(30s);
    ASSERT_TRUE(m.reader.wait_running(1, 20s));
    // Page 1, usage 6 is the keyboard in the HID usage tables, so mice and other devices do not
    // match.
    EXPECT_EQ(m.reader.last_matching(),
              (nlohmann::json{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}}));

    waits = m.clock->waits_started();
    m.reader.release(kUsageA);  // releases are not presses
    m.reader.press(3);          // nor are usages below the keys
    m.reader.press(kUsageA);
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));  // the checker waits for the tap
    m.clock->advance(299ms);
    EXPECT_TRUE(m.reports().empty());
    m.clock->advance(1ms);
    // The checker sends its record on its own thread after the clock has moved, so the test polls
    // for it.
    ASSERT_TRUE(tessel_test::eventually([&] { return m.reports().size() == 1; }));

    // The run loop ends: started again 30 s later, without a line of its own.
    waits = m.clock->waits_started();
    m.reader.end_run_loops();
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));
    m.clock->advance(30s);
    ASSERT_TRUE(m.reader.wait_running(1, 20s));
    EXPECT_EQ(m.log->lines().back(), "[被拦] 开始直接读键盘");
    // The four lines are the failed open, the first start, the miss of key A and the second start.
    EXPECT_EQ(m.log->lines().size(), 4u);
    m.watch.stop();
}

}  // namespace
