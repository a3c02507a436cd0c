// What the terminal can make the running tessel keep: identifiers of any length brought to the
// front, and large events for a page that has stopped reading its stream. Memory is
// the process's peak resident size, read from the kernel while it still runs.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "tessel_process.h"
#include "tests/support/raw_connection.h"

namespace {

using namespace tessel_test;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
// Shadow memory and the freed blocks in quarantine are the sanitizer's, not the program's:
// memory is not measured there, and a tenth of the lines shows the behaviour.
constexpr bool kMeasured = false;
constexpr int kShare = 10;
#else
constexpr bool kMeasured = true;
constexpr int kShare = 1;
#endif
constexpr long kPeakBoundKb = 300 * 1024;
// A `front` line whose identifier fills the terminal's line bound.
constexpr std::size_t kHugeId = (1u << 20) - 16;
const std::string kTooLong = "? front: a bundle id longer than 255 bytes is not applied";

// VmHWM: the most the process has ever held resident.
long peak_kb(const TesselProcess& p) {
    std::ifstream status("/proc/" + std::to_string(p.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

std::string huge_id(char fill, int n) {
    std::string id = "com.example." + std::to_string(n) + ".";
    return id + std::string(kHugeId - id.size(), fill);
}

// Writes the lines in one go and collects their answers.
std::vector<std::string> answers_to(TesselProcess& p, int count,
                                    const std::function<std::string(int)>& line) {
    for (int i = 0; i + 1 < count; ++i)
        p.send_line(line(i));
    return p.ask(line(count - 1));
}

void expect_peak_under_bound(const TesselProcess& p, const std::string& what) {
    long peak = peak_kb(p);
    std::cout << "[ figures  ] peak resident " << peak / 1024 << " MB " << what << "\n";
    if (!kMeasured) return;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kPeakBoundKb) << what;
}

TEST(TerminalBounds, HugeIdentifiersAreRefusedAndKeptNowhere) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    const int lines = 300 / kShare;
    auto answers = answers_to(p, lines, [](int i) { return "front " + huge_id('x', i); });
    EXPECT_EQ(answers, std::vector<std::string>(lines, kTooLong));
    expect_peak_under_bound(
        p, "after " + std::to_string(lines) + " front lines of different 1 MiB identifiers");

    // The limit is the longest file name, which the identifier's preferences file needs.
    const std::string longest(255, 'a');
    EXPECT_TRUE(p.ask("front " + longest).empty());
    EXPECT_EQ(p.ask("front " + longest + "a"), std::vector<std::string>{kTooLong});
    EXPECT_EQ(
        p.ask("focus " + longest + "a AXTextField"),
        std::vector<std::string>{"? focus: a bundle id longer than 255 bytes is not applied"});
    // The poll loop's next turn records the application brought forward: on a loaded machine
    // that may come after the asks above are answered.
    std::string front;
    EXPECT_TRUE(eventually([&] {
        front = json::parse(p.command("cheat_apps", "{}").body).at("front");
        return front == longest;
    })) << front;
}

// The page's stream is opened and listened to as the bridge does it, and then never read again,
// while the key test reports each key press with its rule's label. A key held to open an
// application of a long name is only tapped, so nothing opens, but every event is large and
// allowed: the queue for the page passes its bound in bytes long before its bound in frames,
// and the page is dropped (its bridge would connect again).
TEST(TerminalBounds, APageThatStopsReadingIsDroppedOnceItsEventsPassTheBound) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    const std::string app_name(64u << 10, 'a');
    EXPECT_TRUE(p.ask(R"(settings {"mine":[{"from":"KeyA","kind":"app","appPath":"/Applications/)" +
                      app_name + R"(.app","how":"hold","on":true}]})")
                    .empty());
    ASSERT_EQ(p.command("set_testing", R"({"on":true})").status, 200);

    RawConnection page(p.port());
    ASSERT_TRUE(page.send("GET /events?label=main&token=" + p.token() +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port()) + "\r\n\r\n"));
    std::string opening;
    ASSERT_TRUE(eventually([&] {
        opening += page.read_all(std::chrono::milliseconds(50));
        return opening.find("\"stream\":") != std::string::npos;
    }));
    auto at = opening.find("\"stream\":") + 9;
    int stream = std::stoi(opening.substr(at));
    auto listen =
        p.post("/shell/event:listen",
               json{{"event", "key-test"}, {"handler", 1}, {"stream", stream}, {"target", nullptr}}
                   .dump());
    ASSERT_EQ(listen.status, 200) << listen.body;

    // The first event still reaches the page.
    EXPECT_TRUE(p.ask("tap KeyA").empty());
    ASSERT_TRUE(eventually([&] {
        opening += page.read_all(std::chrono::milliseconds(50));
        return opening.find(app_name) != std::string::npos;
    })) << "a key-test event with the rule's label";

    // 94 MiB of events, far past the queue's 16 MiB and what the sockets hold.
    const int taps = 1500;
    auto answers = answers_to(p, taps, [](int) { return std::string("tap KeyA"); });
    EXPECT_EQ(answers, std::vector<std::string>{});
    expect_peak_under_bound(p, "after " + std::to_string(taps) +
                                   " key-test events of 64 KiB each, one page not reading");
    const std::size_t unread = page.read_all().size();
    EXPECT_TRUE(page.closed_by_host()) << unread << " bytes sent, and the page is still served";
    std::cout << "[ figures  ] " << unread / 1024
              << " KiB of events sent to the page before it was dropped\n";
    EXPECT_TRUE(p.ask("front com.apple.Safari").empty());
    EXPECT_EQ(p.command("get_status", "{}").status, 200);
}

}  // namespace
