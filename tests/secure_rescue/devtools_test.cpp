/*
 * Runs the password-page search and the evaluation client against fake endpoints over real
 * loopback sockets. A rescue test publishes a page list on a fake, starts a simulated browser
 * process whose arguments carry the fake's port, and then searches. The search goes from the
 * process to the port, the list and the pages; the fakes' counters and recorded messages show
 * which of them were contacted. Timeouts run on the real clock, so the cases with silent or
 * endless peers take real time.
 */
#include "secure_rescue/devtools_client.h"

#include <gtest/gtest.h>

#include "fake_devtools.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "secure_rescue/password_page.h"

namespace {

using tessel_lib::secure_rescue::DevtoolsClient;
using tessel_lib::secure_rescue::DevtoolsRescue;
using tessel_lib::secure_rescue::PasswordPage;
using tessel_lib::system::RunningApplicationInfo;
using tessel_test::FakeDevtools;
using Mode = FakeDevtools::PageMode;

// The simulated machine's processes, with browsers pointed at the fakes' ports.
struct Browsers {
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimRunningProcesses running{processes};
    // Filled by `start` only, so a process started directly through `running` has no application
    // entry.
    std::map<std::int32_t, RunningApplicationInfo> apps;

    // The returned pid is used as the key of the application entry, which lets the search turn a
    // process into a display name.
    std::int32_t start(const std::string& name, std::uint16_t port) {
        auto pid = running.start({.pid = 0,
                                  .name = name,
                                  .path = "/Applications/" + name + ".app/Contents/MacOS/" + name,
                                  .args = {"--remote-debugging-port=" + std::to_string(port)}});
        apps[static_cast<std::int32_t>(pid)] = {.bundle_path = "/Applications/" + name + ".app",
                                                .localized_name = name};
        return static_cast<std::int32_t>(pid);
    }
    // The lookup captures `this`, so the rescue must not be used after this object is gone.
    DevtoolsRescue rescue(tessel_platform::Duration budget = DevtoolsRescue::kProbeBudget) {
        return DevtoolsRescue(
            processes,
            [this](std::int32_t pid) -> std::optional<RunningApplicationInfo> {
                auto it = apps.find(pid);
                if (it == apps.end()) return std::nullopt;
                return it->second;
            },
            DevtoolsClient(tessel_platform::real_clock()), budget);
    }
};

// Covers a whole rescue: a page with no focused field, a worker to ignore, and the page to blur.
TEST(DevtoolsRescue, ProbesEachPageAndBlursTheOneWithAFocusedPasswordField) {
    FakeDevtools browser;
    // The worker would answer with non-empty text if it were probed, and it is listed before the
    // right page, so a search that ignored the type would return it.
    auto worker = browser.page("w", "never asked");
    worker["type"] = "service_worker";
    browser.set_list({browser.page("a", ""), worker, browser.page("b", "网银登录")});
    Browsers machine;
    machine.start("Google Chrome", browser.port());
    auto rescue = machine.rescue();

    auto found = rescue.find_password_page(std::nullopt);
    ASSERT_TRUE(found);
    // The title is the text the probe returned, not the `页面 b` of the page list.
    EXPECT_EQ(*found, (PasswordPage{"Chrome", "网银登录", browser.ws_url("b")}));
    // The fake answers any script with the page's value, so this shows that the reply is passed
    // on; the messages below show that the blur script was sent.
    EXPECT_EQ(rescue.blur(*found), "网银登录");

    using tessel_lib::secure_rescue::evaluate_message;
    using tessel_lib::secure_rescue::PASSWORD_BLUR_SCRIPT;
    using tessel_lib::secure_rescue::PASSWORD_PROBE_SCRIPT;
    // Two probes, for `a` and `b`, and one blur. A third probe would mean that the worker had been
    // asked.
    EXPECT_EQ(browser.messages(),
              (std::vector<std::string>{evaluate_message(PASSWORD_PROBE_SCRIPT),
                                        evaluate_message(PASSWORD_PROBE_SCRIPT),
                                        evaluate_message(PASSWORD_BLUR_SCRIPT)}));
}

TEST(DevtoolsRescue, SkipsTheFrontBrowserAndItsHelperProcesses) {
    FakeDevtools browser;
    browser.set_list({browser.page("a", "登录")});
    Browsers machine;
    auto front = machine.start("Chromium", browser.port());
    // The helper has the same port under another pid, so excluding the front pid alone would still
    // lead the search to this browser.
    machine.running.start(
        {.pid = 0,
         .name = "Chromium Helper",
         .path = {},
         .args = {"--type=renderer", "--remote-debugging-port=" + std::to_string(browser.port())}});
    auto rescue = machine.rescue();
    EXPECT_EQ(rescue.find_password_page(front), std::nullopt);
    // The front browser is left out before any request, not merely dropped from the results.
    EXPECT_EQ(browser.list_requests(), 0);
    // The same setup succeeds without a front browser, so the empty result above comes from the
    // exclusion.
    EXPECT_TRUE(rescue.find_password_page(std::nullopt));
}

TEST(DevtoolsRescue, TalksOnlyToTheEndpointItselfWhateverAddressesItsListNames) {
    FakeDevtools browser, elsewhere;
    // Each entry is a valid page whose answer would count as a match; only its address is changed.
    // Following one would therefore return the wrong page or raise a connection count.
    auto on_port = [&](std::string url, const std::string& id) {
        auto page = browser.page(id, "被引走");
        page["webSocketDebuggerUrl"] = std::move(url);
        return page;
    };
    std::string port = std::to_string(browser.port());
    // Registers the page on the second fake too, so that it would answer if it were reached.
    elsewhere.page("x", "被引走");
    browser.set_list({
        on_port("ws://10.9.8.7:" + port + "/devtools/page/a", "a"),    // not loopback
        on_port(elsewhere.ws_url("x"), "x"),                           // another port
        on_port("ws://localhost:" + port + "/devtools/page/c", "c"),   // a host name
        on_port("wss://127.0.0.1:" + port + "/devtools/page/d", "d"),  // another scheme
        on_port("ws://[::ffff:10.0.0.1]:" + port + "/devtools/page/e", "e"),
        browser.page("ok", "登录"),
    });
    Browsers machine;
    machine.start("Chromium", browser.port());
    auto found = machine.rescue().find_password_page(std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ws_url, browser.ws_url("ok"));
    // Only the good page was opened: the other entries were refused by their address, before any
    // connection.
    EXPECT_EQ(browser.ws_connections(), 1);
    EXPECT_EQ(elsewhere.ws_connections(), 0);
}

TEST(DevtoolsRescue, CutsOffAPageListThatNeverEndsAndGoesOnToTheNextBrowser) {
    FakeDevtools endless, good;
    // The first browser's list never completes, so the search must give it up by itself to reach
    // the second.
    endless.set_list(nlohmann::json::array(), FakeDevtools::ListMode::Endless);
    // This list has no length header and ends when the connection closes, a form the client must
    // also accept.
    good.set_list({good.page("a", "登录")}, FakeDevtools::ListMode::UntilClose);
    Browsers machine;
    machine.start("Chromium", endless.port());
    machine.start("Microsoft Edge", good.port());
    // Reading the endless list up to its size limit takes real time; on a loaded machine that
    // can eat the one-second search budget, which is not what this test is about.
    auto found = machine.rescue(std::chrono::seconds(60)).find_password_page(std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->browser, "Edge");
    // The oversized list is not requested a second time.
    EXPECT_EQ(endless.list_requests(), 1);
}

TEST(DevtoolsClient, TakesOnlyTheTextValueOfTheReplyToItsOwnMessage) {
    FakeDevtools browser;
    struct Case {
        Mode mode;
        std::optional<std::string> result;
    };
    DevtoolsClient client(tessel_platform::real_clock());
    // The noisy page sends a binary frame, an event and a reply with id 2 before the right one,
    // and the client must read past all three. The other modes must end in `nullopt` instead of
    // hanging.
    for (auto c : std::vector<Case>{{Mode::NoisyReply, "登录"},
                                    {Mode::NotJson, std::nullopt},
                                    {Mode::Endless, std::nullopt},
                                    {Mode::Silent, std::nullopt}}) {
        // Registering `p` again replaces its behaviour, and the next evaluation's connection picks
        // it up.
        browser.page("p", "登录", c.mode);
        EXPECT_EQ(client.evaluate(browser.ws_url("p"), "1", browser.port(), std::nullopt), c.result)
            << static_cast<int>(c.mode);
    }
}

// Asking all eight pages at up to 800 ms each could take 6.4 seconds, far beyond the one-second
// budget of a search.
TEST(DevtoolsRescue, OneSearchEndsWithItsBudgetWhenPagesStayQuiet) {
    FakeDevtools browser;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 8; ++i)
        list.push_back(browser.page(std::to_string(i), "登录", Mode::Silent));
    browser.set_list(list);
    Browsers machine;
    machine.start("Chromium", browser.port());
    EXPECT_EQ(machine.rescue().find_password_page(std::nullopt), std::nullopt);
    // Each quiet page holds an evaluation for up to 800 ms; the budget stops the search long
    // before all of them were asked.
    EXPECT_LT(browser.ws_connections(), 8);
}

}  // namespace
