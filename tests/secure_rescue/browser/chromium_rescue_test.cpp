// The browser rescue against a real headless Chromium whose page has a focused password field.
#include <gtest/gtest.h>

#include "lib/events.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sim/recording_shell.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"
#include "secure_rescue/password_page.h"
#include "secure_rescue/watcher.h"
#include "tests/support/headless_chromium.h"

namespace {

using namespace std::chrono_literals;
using tessel_lib::secure_rescue::DevtoolsClient;
using tessel_lib::secure_rescue::DevtoolsRescue;
using tessel_lib::secure_rescue::PASSWORD_PROBE_SCRIPT;
using tessel_lib::secure_rescue::PasswordPage;
using tessel_lib::system::RunningApplicationInfo;

using tessel_test::HeadlessChromium;
using tessel_test::kChromium;
using tessel_test::kChromiumPageTitle;
// Both tests compare against this title: the search, the probe and the blur are expected to hand
// back the page's title as their text.
constexpr const char* kTitle = kChromiumPageTitle;

// The simulated machine lists the real browser under a name of its own, started with the
// real browser's debugging port.
struct Machine {
    // Declared before `running`, which is built from it.
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimRunningProcesses running{processes};
    std::int32_t browser_pid = 0;

    // The port in the arguments is the only link from the simulated process to the real browser.
    // The pid returned by `start` is kept because the application lookup and the secure-input
    // registry must both name this process.
    explicit Machine(std::uint16_t port) {
        browser_pid = static_cast<std::int32_t>(running.start(
            {.pid = 0,
             .name = "Chromium",
             .path =
                 "/Users/u/Library/Application Support/Acme/Chromium.app/Contents/MacOS/Chromium",
             .args = {"--remote-debugging-port=" + std::to_string(port)}}));
    }
    // The function captures the pid by value, so it does not refer back to this object. The folder
    // above the bundle, `Acme`, is where the browser name expected by the tests comes from.
    tessel_lib::system::ApplicationOfPid applications() const {
        return [pid = browser_pid](std::int32_t asked) -> std::optional<RunningApplicationInfo> {
            if (asked != pid) return std::nullopt;
            return RunningApplicationInfo{
                .bundle_path = "/Users/u/Library/Application Support/Acme/Chromium.app",
                .localized_name = "Chromium"};
        };
    }
};

// Like the real system: secure input is held by the browser while its password field has
// the focus.
struct SecureInputOfTheBrowser final : tessel_platform::SecureInputRegistry {
    // Held by reference, so the client must outlive this registry.
    const DevtoolsClient& client;
    std::string ws_url;
    std::int32_t browser_pid;
    SecureInputOfTheBrowser(const DevtoolsClient& c, std::string url, std::int32_t pid)
        : client(c), ws_url(std::move(url)), browser_pid(pid) {}
    // Every call asks the real page again. The session names a secure-input holder only while the
    // probe returns non-empty text; an empty answer or a failed evaluation leaves the key out.
    // Secure input therefore ends here as a direct result of the focus moving, with no flag for
    // the test to set.
    std::optional<nlohmann::json> console_users() const override {
        auto focused = client.evaluate(ws_url, PASSWORD_PROBE_SCRIPT, std::nullopt, std::nullopt);
        nlohmann::json session = {{"kCGSSessionUserIDKey", 501}};
        if (focused && !focused->empty()) session["kCGSSessionSecureInputPID"] = browser_pid;
        return nlohmann::json::array({session});
    }
};

class ChromiumRescue : public ::testing::Test {
  protected:
    // A missing browser skips the test instead of failing it. The machine is built last because
    // its process arguments need the port, which is known only once the browser has opened it.
    void SetUp() override {
        if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
        ASSERT_TRUE(chromium_.started());
        port_ = chromium_.wait_for_port();
        ASSERT_NE(port_, 0) << "the browser did not open its debugging port";
        machine_ = std::make_unique<Machine>(port_);
    }

    // Processes are simulated, but the client gets the real clock because its answers come from a
    // real browser over real sockets.
    DevtoolsRescue rescue() const {
        return DevtoolsRescue(machine_->processes, machine_->applications(),
                              DevtoolsClient(tessel_platform::real_clock()));
    }

    // The page loads after the endpoint is up: search until it is found.
    std::optional<PasswordPage> search_until_found() const {
        auto r = rescue();
        // With 100 tries and a 100 ms pause after each failed one, this waits at least 10 seconds
        // before giving up.
        for (int i = 0; i < 100; ++i) {
            if (auto page = r.find_password_page(std::nullopt)) return page;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // Declared before `machine_`, so the simulated machine is destroyed first and the browser
    // object last.
    HeadlessChromium chromium_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Machine> machine_;
};

// The same browser is searched three times: found with no front browser, skipped when it is the
// front one, and no longer found after the blur.
TEST_F(ChromiumRescue, FindsTheBackgroundPasswordFieldAndMovesTheFocusOutOfIt) {
    auto page = search_until_found();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->browser, "Acme");
    EXPECT_EQ(page->title, kTitle);
    EXPECT_TRUE(
        page->ws_url.starts_with("ws://127.0.0.1:" + std::to_string(port_) + "/devtools/page/"))
        << page->ws_url;

    auto r = rescue();
    EXPECT_EQ(r.find_password_page(machine_->browser_pid), std::nullopt) << "the front browser";

    EXPECT_EQ(r.blur(*page), kTitle);
    DevtoolsClient client(tessel_platform::real_clock());
    // An empty text, unlike `nullopt`, proves that the page answered and has no focused password
    // field, so a lost connection cannot pass for success.
    EXPECT_EQ(client.evaluate(page->ws_url, PASSWORD_PROBE_SCRIPT, port_, std::nullopt), "");
    EXPECT_EQ(r.find_password_page(std::nullopt), std::nullopt);
}

// Two clocks are at work: the watcher runs on virtual time, while its rescue and the registry talk
// to the browser in real time.
TEST_F(ChromiumRescue, TheWatcherEndsSecureInputFiveSecondsIntoTheEpisode) {
    auto page = search_until_found();
    ASSERT_TRUE(page);
    DevtoolsClient network(tessel_platform::real_clock());
    SecureInputOfTheBrowser secure(network, page->ws_url, machine_->browser_pid);
    auto rescuer = rescue();

    // Shared by the watcher and the log, and moved only by the loop below.
    auto clock = std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::SimNotifications notifications;
    tessel_platform::sim::RecordingEmitter emitter;
    auto log = tessel_lib::engine::Log::in_memory(clock);
    std::atomic<bool> yielded{false};
    tessel_lib::secure_rescue::SecureInputWatcher watcher({
        .clock = clock,
        .registry = secure,
        .front_pid = [] { return std::optional<std::int32_t>(300); },
        .applications = machine_->applications(),
        .runner = machine_->processes,
        .rescue = rescuer,
        .notifications = notifications,
        .send_secure_input =
            [&](const auto& info) { tessel_lib::send_secure_input(emitter, info); },
        .send_secure_fixed =
            [&](const auto& text) { tessel_lib::send_secure_fixed(emitter, text); },
        .log = *log,
        .yielded_to_dev = yielded,
        .own_pid = 4242,
    });
    // Each turn returns how long to wait, and the clock jumps by that amount instead of sleeping.
    // The loop runs until virtual time has passed 6 seconds, which leaves room for the rescue at
    // five and the events that follow it.
    while (clock->now().time_since_epoch() <= 6s)
        clock->advance(watcher.turn());

    using tessel_platform::sim::SentEvent;
    // The whole list is compared, so a repeated or additional event fails as well. The closing
    // null payload comes after the fixed message, once secure input is no longer reported.
    EXPECT_EQ(
        emitter.events(),
        (std::vector<SentEvent>{
            {"main", "secure-input", {{"mode", "fixing"}, {"app", "Acme"}, {"title", kTitle}}},
            {"main", "secure-fixed", "已恢复改键：把「Acme」「登录测试」页的光标移出了密码框"},
            {"main", "secure-input", nullptr}}));
    // `at` throws when fewer than three lines were logged, so a short log fails the test instead
    // of being read out of range.
    EXPECT_EQ(log->lines().at(2), "[安全输入] 自动恢复：已把光标移出密码框，安全输入已解除");
}

}  // namespace
