/*
 * Checks the text-handling steps of the rescue on literal input, without a browser, socket or
 * process. The steps follow the order of a search: process output gives ports, a port gives a
 * page-list request and its response, a listed address is parsed, and an evaluation message is
 * built and its reply read. Rejected input shows up as an empty optional, a false result or a
 * missing entry. The table-driven tests print the input of a failing row.
 */
#include <gtest/gtest.h>

#include "secure_rescue/devtools_client.h"
#include "secure_rescue/password_page.h"

namespace {

using namespace tessel_lib::secure_rescue;
using tessel_lib::system::ProcessLabel;

// An address can parse and still not be loopback; the two results are kept apart so that a caller
// can refuse remote hosts itself.
TEST(DebuggerUrl, AcceptsWsWithAnIpSocketAddressAndKnowsLoopback) {
    struct Case {
        const char* url;
        bool parses;
        bool loopback;
        std::uint16_t port;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:9222/devtools/page/AB12", true, true, 9222, "/devtools/page/AB12"},
        {"ws://127.4.5.6:9222", true, true, 9222, "/"},
        {"ws://[::1]:9222/devtools/browser/x", true, true, 9222, "/devtools/browser/x"},
        {"ws://[::ffff:127.0.0.1]:80/p", true, true, 80, "/p"},
        {"ws://192.168.1.20:9222/devtools/page/A", true, false, 9222, ""},
        {"ws://[2001:db8::1]:9222/p", true, false, 9222, ""},
        {"ws://localhost:9222/devtools/page/A", false, false, 0, ""},
        {"wss://127.0.0.1:9222/devtools/page/A", false, false, 0, ""},
        {"http://127.0.0.1:9222/", false, false, 0, ""},
        {"ws://127.0.0.1/devtools/page/A", false, false, 0, ""},
        {"ws://127.0.0.1:65536/p", false, false, 0, ""},
        {"ws://127.0.0.1:+80/p", false, false, 0, ""},
        {"ws://[::1]9222/p", false, false, 0, ""},
    };
    for (const auto& c : cases) {
        auto url = parse_debugger_url(c.url);
        // A fatal check, because the lines after it read the parsed value. Rows that must be
        // refused stop at the `continue`, so their remaining columns are only fillers.
        ASSERT_EQ(url.has_value(), c.parses) << c.url;
        if (!url) continue;
        EXPECT_EQ(url->loopback, c.loopback) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        // The target is compared for loopback addresses only; the empty targets in the remote rows
        // are not expectations.
        if (c.loopback) {
            EXPECT_EQ(url->target, c.target) << c.url;
        }
    }
}

TEST(PageListResponse, IsCompleteOnceTheBodyHoldsItsContentLength) {
    EXPECT_EQ(page_list_request(9222),
              "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:9222\r\nConnection: close\r\n\r\n");
    struct Case {
        const char* response;
        bool complete;
    };
    // The header name matches in any letter case but must match whole, and its value may have
    // spaces and a plus sign. Two body bytes satisfy a length of 2 but not of 3. Without a
    // readable length, or before the blank line that ends the headers, the response counts as
    // incomplete.
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[]", false},
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH:  +2 \r\n\r\n[]", true},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 2\r\n\r\n[]", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: two\r\n\r\n[]", false},
        {"HTTP/1.1 200 OK\r\n\r\n[]", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(response_complete(c.response), c.complete) << c.response;
}

TEST(Evaluation, SendsOneCompactMessageAndReadsTheTextValueOfItsReply) {
    // The exact sizes make an accidental change to the length of either script visible.
    EXPECT_EQ(PASSWORD_PROBE_SCRIPT.size(), 136u);
    EXPECT_EQ(PASSWORD_BLUR_SCRIPT.size(), 154u);
    // The quote in the expression must arrive escaped, or the message would not be valid JSON.
    EXPECT_EQ(
        evaluate_message("a\"b"),
        R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"a\"b","returnByValue":true}})");

    using nlohmann::json;
    // The value sits two `result` levels deep. The id is passed as JSON so that a case can give it
    // the wrong type.
    auto reply = [](json id, json value) {
        return json{{"id", id}, {"result", {{"result", {{"type", "string"}, {"value", value}}}}}};
    };
    EXPECT_EQ(evaluate_reply_value(reply(1, "登录")), "登录");
    // Empty text is a real answer and must stay distinct from no answer, since the probe uses it
    // for "no password field focused".
    EXPECT_EQ(evaluate_reply_value(reply(1, "")), "");
    EXPECT_EQ(evaluate_reply_value(reply(1, 7)), std::nullopt);
    EXPECT_EQ(evaluate_reply_value(reply(2, "登录")), std::nullopt);
    // The id must be the number 1; the string "1" does not match.
    EXPECT_EQ(evaluate_reply_value(reply("1", "登录")), std::nullopt);
    EXPECT_EQ(evaluate_reply_value(json{{"id", 1}, {"result", {{"exceptionDetails", {}}}}}),
              std::nullopt);
}

TEST(DebugEndpoints, TakesBrowserProcessesWithAPortOncePerPort) {
    // Process 102 is dropped for its `--type=` argument and 103 because 9222 is already taken by
    // 101. Ports 0, 70000 and an empty one are refused, as are a non-numeric pid and a line
    // without a command. For `+108` the first port argument wins and its leading digits are read,
    // so `09301x` gives 9301 and 9999 is ignored.
    const std::string ps =
        "  101 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome "
        "--remote-debugging-port=9222 --user-data-dir=/tmp/a\r\n"
        "  102 /Applications/Google Chrome.app/Contents/Frameworks/Helper --type=renderer "
        "--remote-debugging-port=9223\n"
        "  103 /opt/other --remote-debugging-port=9222\n"
        "  104 /opt/zero --remote-debugging-port=0\n"
        "  105 /opt/big --remote-debugging-port=70000\n"
        "  106 /opt/none --remote-debugging-port=\n"
        "  abc /opt/badpid --remote-debugging-port=9300\n"
        "  107\n"
        "  +108 /opt/signed --remote-debugging-port=09301x --remote-debugging-port=9999\n"
        "  109 /opt/front --remote-debugging-port=9400\n"
        "  110 /opt/plain\n";
    // The second argument is the front process, so 109 is missing here and comes last in the next
    // check, where there is none.
    EXPECT_EQ(debug_endpoints(ps, 109), (std::vector<DebugEndpoint>{{101, 9222}, {108, 9301}}));
    EXPECT_EQ(debug_endpoints(ps, std::nullopt).back(), (DebugEndpoint{109, 9400}));
}

TEST(BrowserDisplayName, NamesABundledChromiumAfterItsApplicationFolder) {
    struct Case {
        ProcessLabel label;
        const char* shown;
    };
    // A Chromium or Chrome for Testing bundle under `Application Support` takes the name of the
    // folder right after it, so `Tool/chrome/...` gives `Tool`. Brave keeps its own name in the
    // same place, and without a path the label stays. Ordinary Chrome and Edge lose their maker's
    // prefix.
    const std::vector<Case> cases = {
        {{"Chromium", "/Users/u/Library/Application Support/Acme/Chromium.app", 1}, "Acme"},
        {{"Google Chrome for Testing", "", 1}, "Google Chrome for Testing"},
        {{"Google Chrome for Testing",
          "/Users/u/Library/Application Support/Tool/chrome/Google Chrome for Testing.app", 1},
         "Tool"},
        {{"Brave", "/Users/u/Library/Application Support/Acme/Brave.app", 1}, "Brave"},
        {{"Google Chrome", "/Applications/Google Chrome.app", 1}, "Chrome"},
        {{"Microsoft Edge", "/Applications/Microsoft Edge.app", 1}, "Edge"},
        {{"进程 9", "", 9}, "进程 9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser_display_name(c.label), c.shown) << c.label.path;
}

}  // namespace
