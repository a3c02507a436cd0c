// The page host of the real tessel under abuse from another local process: crowds of slow
// connections, a body nested too deep, repeated headers, bodies sent without the token, and
// bursts of large bodies. The pages' commands must keep working and memory must come back.
#include <algorithm>
#include <fstream>
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/webshell/page_host.h"
#include "tessel_process.h"
#include "tests/support/eventually.h"
#include "tests/support/port_sockets.h"
#include "tests/support/raw_connection.h"

namespace tessel_test {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// "HTTP/1.1 200" of the answer's status line.
std::string status_line(const std::string& answer) {
    return answer.substr(0, 12);
}

class PageHostAbuseTest : public testing::Test {
  protected:
    void SetUp() override {
        process = std::make_unique<TesselProcess>();
        ASSERT_TRUE(process->wait_started()) << process->stderr_text();
        host = "Host: 127.0.0.1:" + std::to_string(process->port()) + "\r\n";
        token = "X-Tessel-Token: " + process->token() + "\r\n";
    }
    void TearDown() override {
        if (HasFailure() && process) std::cerr << "tessel's stderr:\n" << process->stderr_text();
    }
    // Whether the host has taken up every connection made to it so far.
    bool took_every_connection() const {
        auto sockets = port_sockets(process->port());
        return sockets && sockets->waiting == 0;
    }
    // Whether the host has closed every connection made to it so far.
    bool closed_every_connection() const {
        auto sockets = port_sockets(process->port());
        return sockets && sockets->open == 0;
    }
    // The page's own call, and how long it took.
    std::pair<HttpAnswer, std::chrono::milliseconds> timed_get_config() {
        auto start = std::chrono::steady_clock::now();
        auto answer = process->command("get_config", "{}");
        return {answer, std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)};
    }
    std::unique_ptr<TesselProcess> process;
    std::string host, token;
};

TEST_F(PageHostAbuseTest, CrowdsOfSlowConnectionsNeitherStarveThePagesNorStay) {
    const std::string defaults = tessel_lib::config::config_to_json(tessel_lib::config::Config{});
    // More than the host has places for: the newest always get in, at the oldest idle ones'
    // expense, so the page's calls are never turned away.
    constexpr int kSlow = 600;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(process->port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("POST /ipc/get_config HTTP/1.1\r\n" + host);  // and never the rest
    }
    std::chrono::milliseconds slowest{0};
    for (int i = 0; i < 5; ++i) {
        auto [answer, took] = timed_get_config();
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, defaults);
        slowest = std::max(slowest, took);
    }
    std::cout << "[ figures  ] get_config among " << kSlow
              << " slow connections, slowest of 5: " << slowest.count() << " ms\n";

    // A header that never completes is not waited for without end.
    EXPECT_TRUE(
        eventually([&] { return slow.back()->closed_by_host(); }, std::chrono::seconds(60)));
    EXPECT_EQ(process->command("get_status", "{}").status, 200);
}

TEST_F(PageHostAbuseTest, BadRequestsAreRefusedFromTheHeaderAlone) {
    // Nested brackets deep enough to exhaust any recursive reader.
    auto deep = process->command("save_config", std::string(320 * 1024, '['));
    EXPECT_EQ(deep.status, 400);
    EXPECT_THAT(deep.body, HasSubstr("nest more than 127 levels"));
    auto just_deep_enough =
        process->command("set_recording", std::string(127, '[') + std::string(127, ']'));
    EXPECT_EQ(just_deep_enough.status, 400);
    EXPECT_THAT(just_deep_enough.body, HasSubstr("invalid args"));
    EXPECT_EQ(process->command("get_status", "{}").status, 200);

    const std::string call = "POST /ipc/get_status HTTP/1.1\r\nContent-Length: 2\r\n";
    const std::string origin =
        "Origin: http://127.0.0.1:" + std::to_string(process->port()) + "\r\n";
    struct Case {
        std::string name, header, status;
    };
    std::vector<Case> cases = {
        {"two Hosts", call + host + host + token, "HTTP/1.1 400"},
        {"two Origins", call + host + origin + origin + token, "HTTP/1.1 400"},
        {"two tokens", call + host + token + token, "HTTP/1.1 400"},
        {"two tokens, one wrong", call + host + token + "X-Tessel-Token: x\r\n", "HTTP/1.1 400"},
        {"the good one", call + host + origin + token, "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        RawConnection raw(process->port());
        ASSERT_TRUE(raw.send(c.header + "Connection: close\r\n\r\n{}"));
        EXPECT_EQ(status_line(raw.read_all()), c.status) << c.name;
    }

    // A huge body announced without the token is refused before a byte of it is sent.
    for (const std::string& who : {std::string(), token}) {
        RawConnection raw(process->port());
        ASSERT_TRUE(raw.send("POST /ipc/save_config HTTP/1.1\r\n" + host + who +
                             "Content-Length: 2000000000\r\n\r\n"));
        EXPECT_EQ(status_line(raw.read_all()), who.empty() ? "HTTP/1.1 403" : "HTTP/1.1 413");
    }
    EXPECT_EQ(process->command("get_status", "{}").status, 200);
}

TEST_F(PageHostAbuseTest, MemoryComesBackAfterABurstOfLargeBodies) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator keeps freed memory in quarantine by design: the resident
    // size says nothing about the program's own allocator there.
    GTEST_SKIP() << "resident memory is not the program's under AddressSanitizer";
#endif
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(process->command("get_config", "{}").status, 200);
    ASSERT_TRUE(eventually([&] { return closed_every_connection(); }));
    long idle = process->rss_kb();
    // Extra keys are ignored by the argument reader, so each call is read in full.
    const std::string large = R"({"on":true,"pad":")" + std::string(900 * 1024, 'x') + R"("})";
    long peak = idle;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(process->command("set_recording", large).status, 200);
        peak = std::max(peak, process->rss_kb());
    }
    constexpr long kNearIdleKb = 16 * 1024;
    bool back = eventually([&] { return process->rss_kb() <= idle + kNearIdleKb; });
    std::cout << "[ figures  ] RSS idle " << idle << " kB, peak during 60 bodies of 900 KB " << peak
              << " kB, after " << process->rss_kb() << " kB\n";
    EXPECT_TRUE(back);
}

}  // namespace
}  // namespace tessel_test

namespace tessel_test {
namespace {

// Requests that announce a body of 1 MB to a path that takes none, without the token.
class TokenlessBodiesTest : public PageHostAbuseTest {
  protected:
    std::string announcement() const {
        return "POST /x HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n";
    }
    // Sends `count` bodies of 1 MB at once (all first halves, then all second halves) and goes
    // away one byte short of their end; answers the resident size once the host has closed
    // every one of them.
    long broken_off_bodies(const std::string& announced, int count) {
        const std::string half(500000, 'x');
        std::vector<std::unique_ptr<RawConnection>> crowd;
        for (int i = 0; i < count; ++i) {
            crowd.push_back(std::make_unique<RawConnection>(process->port()));
            EXPECT_TRUE(crowd.back()->connected()) << "connection " << i;
            crowd.back()->send(announced + half);  // fails once the host has closed
        }
        for (auto& c : crowd)
            c->send(std::string_view(half).substr(1));
        // Goes away: the host reads each body it takes up to this end, then closes.
        for (auto& c : crowd)
            c->finish_sending();
        // Bodies that are read (with the token) take the host a while on a loaded machine.
        const auto until = std::chrono::steady_clock::now() + kAskPatience;
        long still_open = std::count_if(crowd.begin(), crowd.end(), [&](const auto& c) {
            return !c->wait_closed_by_host(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()));
        });
        EXPECT_EQ(still_open, 0);
        return process->rss_kb();
    }
    // VmHWM: the most the process has held resident so far.
    long peak_kb() const {
        std::ifstream status("/proc/" + std::to_string(process->pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
        return -1;
    }
};

TEST_F(TokenlessBodiesTest, ConnectionsThatNeverSendTheirBodyDoNotLockTheWindowOut) {
    // More than the host has places for, each waiting to send its body.
    constexpr int kCrowd = 520;
    std::chrono::milliseconds slowest{0};
    for (int burst = 0; burst < 2; ++burst) {
        std::vector<std::unique_ptr<RawConnection>> crowd;
        for (int i = 0; i < kCrowd; ++i) {
            crowd.push_back(std::make_unique<RawConnection>(process->port()));
            ASSERT_TRUE(crowd.back()->connected()) << "connection " << i;
            crowd.back()->send(announcement());
        }
        // The window calls once the host has taken every one of them up.
        ASSERT_TRUE(eventually([&] { return took_every_connection(); })) << "burst " << burst;
        auto [answer, took] = timed_get_config();
        EXPECT_EQ(answer.status, 200) << "burst " << burst << ": " << answer.body;
        // A place freed only by a connection's time-out would make the window wait that long.
        EXPECT_LT(took, tessel_platform::webshell::PageHostOptions{}.header_timeout)
            << "burst " << burst;
        slowest = std::max(slowest, took);
    }
    std::cout << "[ figures  ] get_config among " << kCrowd
              << " connections announcing a body without the token, slowest of 2 bursts: "
              << slowest.count() << " ms\n";
}

TEST_F(TokenlessBodiesTest, MemoryComesBackOnceTheirConnectionsClose) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident memory is not the program's under AddressSanitizer";
#endif
    // Ten times the few MB that connections and allocator noise take, a third of the 100 MB
    // that a hundred bodies of 1 MB take when they are read or kept.
    constexpr long kMarginKb = 32 * 1024;
    constexpr int kBodies = 400;
    constexpr int kCalls = 100;
    const long idle = process->rss_kb();
    const long peak_before = peak_kb();
    long held = 0;
    for (int round = 0; round < 3; ++round)
        held = std::max(held, broken_off_bodies(announcement(), kBodies));
    const long peak = peak_kb();

    // A call with the token has its body read: one broken off is given back all the same. The
    // allocator serves large bodies from mappings of their own, which go back when freed, until
    // it frees the first one and raises its bar for such mappings: only from then on do they
    // land in the heap, which keeps what is freed unless it is handed back.
    const std::string call =
        "POST /ipc/set_recording HTTP/1.1\r\n" + host + token + "Content-Length: 1000000\r\n\r\n";
    broken_off_bodies(call, 1);
    long held_with_token = broken_off_bodies(call, kCalls);
    std::cout << "[ figures  ] RSS idle " << idle << " kB; " << kBodies
              << " bodies of 1 MB without the token, 3 rounds: peak " << peak
              << " kB, most held once closed " << held << " kB; " << kCalls
              << " with the token (read): held once closed " << held_with_token << " kB\n";
    EXPECT_LT(peak, std::max(idle, peak_before) + kMarginKb) << "bodies without the token read";
    EXPECT_LT(held, idle + kMarginKb) << "bodies without the token kept";
    EXPECT_LT(held_with_token, idle + kMarginKb) << "bodies with the token kept";
}

}  // namespace
}  // namespace tessel_test
