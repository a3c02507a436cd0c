/*
 * Checks the watcher that follows secure input from the moment a process holds it until it is
 * released. During such an episode it tells the window who is in the way, looks for a browser page
 * left on a password field, moves the cursor out of it and, after thirty seconds, shows a
 * notification. Tests set the holder and the scripted rescue, then run turns by hand, each
 * followed by the pause it asked for; one test uses the watcher's own thread. The last two tests
 * cover the queries beneath it: reading the holder's pid and naming a process.
 */
#include "secure_rescue/watcher.h"

#include <gtest/gtest.h>

#include "lib/events.h"

#include <map>

#include "platform/sim/recording_shell.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/sim_secure_input.h"
#include "platform/sim/virtual_clock.h"
#include "step_clock.h"

namespace {

using namespace std::chrono_literals;
using tessel_lib::SecureInputInfo;
using tessel_lib::secure_rescue::PasswordPage;
using tessel_lib::secure_rescue::SecureInputWatcher;
using tessel_lib::system::RunningApplicationInfo;
using tessel_platform::sim::SentEvent;
using tessel_platform::sim::ShownNotification;

constexpr std::int32_t kTesselPid = 4242;
constexpr std::int32_t kSafari = 300, kBrowser = 500;

struct FakeRescue final : tessel_lib::secure_rescue::BrowserRescue {
    std::optional<PasswordPage> page;
    // When false, blur returns nothing, which tells the watcher that the cursor was not moved.
    bool blur_moves = true;
    std::function<void()> on_blur;
    std::vector<std::optional<std::int32_t>> searches;  // the front pid of each search
    int blurs = 0;

    std::optional<PasswordPage> find_password_page(std::optional<std::int32_t> front) override {
        // Recorded even if no page is set, so the list counts attempts and not finds.
        searches.push_back(front);
        return page;
    }
    std::optional<std::string> blur(const PasswordPage& p) override {
        ++blurs;
        // Runs before the result is returned, so a test can release secure input during the
        // attempt and the watcher finds it gone right afterwards.
        if (on_blur) on_blur();
        return blur_moves ? std::optional(p.title) : std::nullopt;
    }
};

template <typename ClockType>
struct SecureMachine {
    std::shared_ptr<ClockType> clock = std::make_shared<ClockType>();
    tessel_platform::sim::SimSecureInput secure;
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimRunningProcesses running{processes};
    // Only Safari is known as an application. Other pids give no entry here, and their names have
    // to come from ps.
    std::map<std::int32_t, RunningApplicationInfo> apps{
        {kSafari, {.bundle_path = "/Applications/Safari.app", .localized_name = "Safari"}}};
    // Safari is in front unless a test says otherwise: kSafari as holder is the front case,
    // kBrowser one in the background.
    std::optional<std::int32_t> front_pid = kSafari;
    FakeRescue rescue;
    tessel_platform::sim::SimNotifications notifications;
    // Fed by the program's own send functions, so tests compare the event names and payloads as
    // they are sent.
    tessel_platform::sim::RecordingEmitter emitter;
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    std::atomic<bool> yielded{false};
    // Built last and destroyed first, because its links refer to the fields above.
    SecureInputWatcher watcher{SecureInputWatcher::Links{
        .clock = clock,
        .registry = secure,
        .front_pid = [this] { return front_pid; },
        .applications = [this](std::int32_t pid) -> std::optional<RunningApplicationInfo> {
            auto it = apps.find(pid);
            if (it == apps.end()) return std::nullopt;
            return it->second;
        },
        .runner = processes,
        .rescue = rescue,
        .notifications = notifications,
        .send_secure_input =
            [this](const auto& info) { tessel_lib::send_secure_input(emitter, info); },
        .send_secure_fixed =
            [this](const auto& text) { tessel_lib::send_secure_fixed(emitter, text); },
        .log = *log,
        .yielded_to_dev = yielded,
        .own_pid = kTesselPid,
    }};

    // Runs turns, each after the pause the previous one asked for, up to `t` into the test.
    void run_until(tessel_platform::Duration t) {
        // A turn due exactly at `t` still runs, and its pause is then added, so the clock ends
        // past `t`. With pauses of one second, run_until(2s) makes turns at 0, 1 and 2 s and
        // leaves the clock at 3 s, where the next call goes on.
        while (clock->now().time_since_epoch() <= t)
            clock->advance(watcher.turn());
    }
};

using SecureTestMachine = SecureMachine<tessel_platform::VirtualClock>;

const PasswordPage kPage{"Chromium", "登录", "ws://127.0.0.1:9222/devtools/page/A1"};

// The payload of a secure-input event. The mode is front when the front application holds it,
// fixing when a password page was found and unknown when neither is so; the end of an episode
// sends null instead.
nlohmann::json info(const char* mode, const char* app, const char* title) {
    return {{"mode", mode}, {"app", app}, {"title", title}};
}

TEST(SecureInputWatcher, ReportsTheFrontHolderOnceAndTheEndOfTheEpisode) {
    SecureTestMachine m;
    m.run_until(2s);
    EXPECT_TRUE(m.emitter.events().empty());  // nobody holds it

    // The hold begins with the clock at 3 s. The turns at 3, 4 and 5 s see the same holder, yet
    // only the first sends an event and writes a line.
    m.secure.hold(kSafari);
    m.run_until(5s);
    EXPECT_EQ(m.watcher.snapshot(), (SecureInputInfo{"front", "Safari", ""}));
    // The clock stands at 6 s, when the next search would be due; the release comes first, so a
    // single search is recorded.
    m.secure.release();
    m.run_until(6s);
    EXPECT_EQ(m.watcher.snapshot(), std::nullopt);
    EXPECT_EQ(m.emitter.events(),
              (std::vector<SentEvent>{{"main", "secure-input", info("front", "Safari", "")},
                                      {"main", "secure-input", nullptr}}));
    EXPECT_EQ(
        m.log->lines(),
        (std::vector<std::string>{
            "[安全输入] 打开了（系统报的是「Safari」进程 300，不一定准）：普通按键收不到，改键暂停",
            "[安全输入] 已关闭，改键恢复"}));
    // Every search skipped the front browser's processes.
    EXPECT_EQ(m.rescue.searches, (std::vector<std::optional<std::int32_t>>{kSafari}));
}

TEST(SecureInputWatcher, SecureInputOfTheProgramItselfCountsAsOff) {
    SecureTestMachine m;
    m.secure.hold(kTesselPid);
    // Runs well past thirty seconds, so the missing notification is a result and not a matter of
    // time.
    m.run_until(40s);
    EXPECT_TRUE(m.emitter.events().empty());
    EXPECT_TRUE(m.log->lines().empty());
    EXPECT_TRUE(m.notifications.shown().empty());
}

TEST(SecureInputWatcher, SearchesEveryThreeSecondsUntilAPageIsFoundAndNamesAnUnknownHolder) {
    SecureTestMachine m;
    m.front_pid.reset();
    // Without a path or an application entry, only ps can supply this name.
    m.running.start({.pid = 71, .name = "loginwindow", .path = {}, .args = {}});
    m.secure.hold(71);
    m.run_until(7s);
    EXPECT_EQ(m.rescue.searches.size(), 3u);  // at 0, 3 and 6 s
    // The name goes into the log but not to the window, as the pid reported by the system may not
    // be the real cause.
    EXPECT_EQ(m.watcher.snapshot(), (SecureInputInfo{"unknown", "", ""}));
    EXPECT_EQ(m.log->lines().front(),
              "[安全输入] 打开了（系统报的是「loginwindow」进程 71，不一定准）：普通按键收不到，"
              "改键暂停");
}

TEST(SecureInputWatcher, BlursTheFieldFromFiveSecondsOnAndReportsTheRescue) {
    SecureTestMachine m;
    m.rescue.page = kPage;
    m.rescue.on_blur = [&] { m.secure.release(); };
    m.secure.hold(kBrowser);
    // The last turn before this limit is at 4 s. The page is already found and shown as being
    // fixed, but the field is not touched yet.
    m.run_until(4900ms);
    EXPECT_EQ(m.rescue.blurs, 0);
    EXPECT_EQ(m.watcher.snapshot(), (SecureInputInfo{"fixing", "Chromium", "登录"}));

    m.run_until(6s);
    EXPECT_EQ(m.rescue.blurs, 1);
    // The order matters to the window: the text about the rescue comes before the null that ends
    // the episode.
    EXPECT_EQ(m.emitter.events(),
              (std::vector<SentEvent>{{"main", "secure-input", info("fixing", "Chromium", "登录")},
                                      {"main", "secure-fixed",
                                       "已恢复改键：把「Chromium」「登录」页的光标移出了密码框"},
                                      {"main", "secure-input", nullptr}}));
    auto lines = m.log->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "[安全输入] 找到了：「Chromium」后台窗口里的「登录」停在密码框上");
    EXPECT_EQ(lines[2], "[安全输入] 自动恢复：已把光标移出密码框，安全输入已解除");
    EXPECT_EQ(lines[3], "[安全输入] 已关闭，改键恢复");
}

TEST(SecureInputWatcher, SecureInputEndingForAnotherReasonIsNoRescue) {
    SecureTestMachine m;
    m.rescue.page = kPage;
    // The attempt reports failure while secure input ends at the same moment, as if the user had
    // closed the page. A release alone must not be announced as a rescue.
    m.rescue.blur_moves = false;
    m.rescue.on_blur = [&] { m.secure.release(); };
    m.secure.hold(kBrowser);
    m.run_until(6s);
    for (const auto& e : m.emitter.events())
        EXPECT_NE(e.event, "secure-fixed");
    EXPECT_EQ(m.log->lines()[2], "[安全输入] 自动恢复：没移成，安全输入已解除");
}

TEST(SecureInputWatcher, TriesFiveTimesSearchingAgainAfterEachAndNotifiesAtThirtySeconds) {
    SecureTestMachine m;
    m.rescue.page = kPage;
    m.rescue.blur_moves = false;
    m.secure.hold(kBrowser);
    m.run_until(29s);
    EXPECT_EQ(m.rescue.blurs, 5);
    // One search finds the page at the start and one follows each of the five attempts, which
    // makes six.
    EXPECT_EQ(m.rescue.searches.size(), 6u);
    EXPECT_TRUE(m.notifications.shown().empty());

    m.run_until(40s);
    // Ten seconds after the mark there is still only one notification. Its text names no
    // application, because the holder is not the one in front.
    EXPECT_EQ(m.notifications.shown(),
              (std::vector<ShownNotification>{
                  {"改键暂停中",
                   "有软件停在密码框上已经 30 秒，改键和输入法快捷键都不起作用。"
                   "把刚输过密码的窗口点一下密码框外面就能恢复"}}));
    EXPECT_EQ(m.log->lines().back(), "[安全输入] 挡住超过 30 秒，发系统通知：已发");
}

TEST(SecureInputWatcher, NotifiesOnceWithTheFrontApplicationAndLogsAFailure) {
    SecureTestMachine m;
    m.secure.hold(kSafari);
    // The turn at exactly 30 s already notifies; the limit is included.
    m.run_until(30s);
    EXPECT_EQ(m.notifications.shown(),
              (std::vector<ShownNotification>{
                  {"改键暂停中",
                   "「Safari」的密码框还开着，改键和输入法快捷键都不起作用。输完密码就恢复"}}));
    m.run_until(60s);
    EXPECT_EQ(m.notifications.shown().size(), 1u);

    m.secure.release();
    // This turn has to see the release and close the episode. Without it the next hold would
    // continue the old one, whose notification has already been sent, and the failure would never
    // be tried.
    m.run_until(61s);
    m.notifications.fail_with("未获授权");
    m.secure.hold(kSafari);
    m.run_until(120s);
    EXPECT_EQ(m.log->lines().back(), "[安全输入] 挡住超过 30 秒，发系统通知：没发出去（未获授权）");
}

TEST(SecureInputWatcher, SendsNoNotificationInAnEpisodeThatPassedThirtySecondsWhileYielded) {
    SecureTestMachine m;
    m.yielded = true;
    m.secure.hold(kSafari);
    // The turns at 30 and 31 s pass the mark while the watcher is yielded. The chance is then used
    // up for this episode, so the turns up to 90 s stay silent as well.
    m.run_until(31s);
    m.yielded = false;
    m.run_until(90s);
    EXPECT_TRUE(m.notifications.shown().empty());
}

TEST(SecureInputWatcherThread, ChecksAtOnceAndThenOnceASecond) {
    SecureMachine<tessel_test::StepClock> m;
    m.secure.hold(kSafari);
    // Taken before the start, so the first query of the thread counts as one.
    auto queries = m.secure.queries();
    ASSERT_TRUE(m.watcher.start().ok());
    // The first wait begins after the first check, so the query count and the snapshot are settled
    // here.
    ASSERT_TRUE(m.clock->wait_for_new_wait(0));
    EXPECT_EQ(m.secure.queries(), queries + 1);
    EXPECT_EQ(m.watcher.snapshot(), (SecureInputInfo{"front", "Safari", ""}));

    m.clock->advance(999ms);
    EXPECT_EQ(m.secure.queries(), queries + 1);
    // Read before the last millisecond is added, so the wait that follows the second check is sure
    // to count as new.
    auto waits = m.clock->waits_started();
    m.clock->advance(1ms);
    ASSERT_TRUE(m.clock->wait_for_new_wait(waits));
    EXPECT_EQ(m.secure.queries(), queries + 2);
    m.watcher.stop();
}

// An empty holder in the table means that secure input counts as off. Odd answers must end there
// too and not in an error, whether the list is missing, is no array or holds a pid of the wrong
// type.
TEST(SecureInputQueries, TheFirstSessionWithAPositivePidHoldsSecureInput) {
    using nlohmann::json;
    using tessel_lib::system::SecureInputHolder;
    struct Case {
        std::optional<json> users;
        SecureInputHolder holder;
    };
    // The largest signed 32-bit number, 2147483647, is still a pid, while 4294967296 is out of
    // range. In the last row 42 is no session and 0 is not positive, so both are passed over; 55
    // is taken and 66 is not reached.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {json::object(), {}},
        {json::array({json::object()}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", 0}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", -4}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", "55"}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", 4294967296u}}}), {}},
        // Numbers that are 55 once cut to 32 bits, and 55 as a fraction, are no pid.
        {json::array({{{"kCGSSessionSecureInputPID", 4294967351u}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", -4294967241}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", 55.0}}}), {}},
        {json::array({{{"kCGSSessionSecureInputPID", 2147483647u}}}), {true, 2147483647}},
        {json::array({42,
                      {{"kCGSSessionSecureInputPID", 0}},
                      {{"kCGSSessionSecureInputPID", 55}},
                      {{"kCGSSessionSecureInputPID", 66}}}),
         {true, 55}},
    };
    tessel_platform::sim::SimSecureInput registry;
    for (const auto& c : cases) {
        // Replaces the whole answer, so one registry can serve all the rows.
        registry.set_console_users(c.users);
        EXPECT_EQ(tessel_lib::system::secure_input_pid(registry), c.holder)
            << (c.users ? c.users->dump() : "none");
    }
}

TEST(SecureInputQueries, NamesAProcessByItsBundleItsNameOrWhatPsSays) {
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimRunningProcesses running{processes};
    running.start({.pid = 71, .name = "securityd", .path = "/usr/libexec/securityd", .args = {}});
    // Each entry leads to another source of the name. Pid 10 has an application bundle, pid 11 a
    // path that is no bundle, and pid 12 neither a path nor a name; pid 71 is missing here and is
    // known only to ps.
    std::map<std::int32_t, RunningApplicationInfo> apps{
        {10, {.bundle_path = "/Applications/Google Chrome.app", .localized_name = "Chrome"}},
        {11, {.bundle_path = "/usr/libexec/agent", .localized_name = "代理"}},
        {12, {.bundle_path = std::nullopt, .localized_name = ""}},
    };
    auto lookup = [&](std::int32_t pid) -> std::optional<RunningApplicationInfo> {
        auto it = apps.find(pid);
        if (it == apps.end()) return std::nullopt;
        return it->second;
    };
    using tessel_lib::system::ProcessLabel;
    auto name = [&](std::int32_t pid) {
        return tessel_lib::system::process_name_of_pid(pid, lookup, processes);
    };
    // The bundle's file name wins over the localized name, so the label says Google Chrome and not
    // Chrome, and only this label keeps a path.
    EXPECT_EQ(name(10), (ProcessLabel{"Google Chrome", "/Applications/Google Chrome.app", 10}));
    EXPECT_EQ(name(11), (ProcessLabel{"代理", "", 11}));
    EXPECT_EQ(name(71), (ProcessLabel{"securityd", "", 71}));
    // With no name from the application and no such process in ps, the label falls back to the pid
    // itself, so it is not left empty.
    EXPECT_EQ(name(12), (ProcessLabel{"进程 12", "", 12}));
}

}  // namespace
