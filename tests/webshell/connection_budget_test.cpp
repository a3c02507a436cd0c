// The page host's connection budget and header time-out, in virtual time: connections that
// never finish a request header cannot keep the pages out, none of them stays past the
// time-out, and a connection that showed the token is never the one given up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/sim/virtual_clock.h"
#include "tests/support/raw_connection.h"

namespace webshell_test {
namespace {

using namespace std::chrono_literals;
using tessel_platform::VirtualClock;

constexpr std::size_t kBudget = 4;
constexpr auto kHeaderTimeout = 10s;

class ConnectionBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws::PageHostOptions o;
        o.pages = test_resolver();
        o.access = [](std::string_view, std::string_view) { return true; };
        o.main_thread = &loop_;
        o.clock = clock_;
        o.header_timeout = kHeaderTimeout;
        o.max_connections = kBudget;
        host_ = std::make_unique<ws::PageHost>(std::move(o));
        host_->set_command_handler([](ws::CommandCall, ws::CommandResponder reply) {
            reply.resolve_text(R"("pong")");
            return true;
        });
        auto started = host_->start();
        ASSERT_TRUE(started.ok()) << started.error();
        loop_thread_ = std::thread([this] { loop_.run(); });
    }
    void TearDown() override {
        host_->stop();
        loop_.exit(0);
        loop_thread_.join();
    }

    std::string host_line() const {
        return "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
    }
    // A whole call on a connection kept open, as the bridge makes it.
    std::string page_call() const {
        return "POST /ipc/ping HTTP/1.1\r\n" + host_line() + "X-Tessel-Token: " + host_->token() +
               "\r\nContent-Length: 2\r\n\r\n{}";
    }
    // A connection of the pages that showed the token and stays open for its next call.
    std::unique_ptr<RawConnection> page_connection() {
        auto c = std::make_unique<RawConnection>(host_->port());
        EXPECT_TRUE(call(*c));
        return c;
    }
    bool call(RawConnection& c) {
        return c.send(page_call()) && c.read_answer().starts_with("HTTP/1.1 200");
    }
    // Another process's connection that starts a request and never finishes its header.
    std::unique_ptr<RawConnection> idle_connection() {
        auto c = std::make_unique<RawConnection>(host_->port());
        EXPECT_TRUE(c->send("POST /ipc/ping HTTP/1.1\r\n"));
        // The round trip through the main thread happens after the host took up this
        // connection, so connections are taken up in the order the test opens them.
        EXPECT_TRUE(call(*sync_));
        return c;
    }
    bool closed(RawConnection& c) {
        return eventually([&] { return c.closed_by_host(); });
    }
    // Still open once the host has done everything that was due before this call.
    bool open(RawConnection& c) { return call(*sync_) && !c.closed_by_host(); }

    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
    ws::EventLoop loop_;
    std::unique_ptr<ws::PageHost> host_;
    std::thread loop_thread_;
    std::unique_ptr<RawConnection> sync_;
};

TEST_F(ConnectionBudgetTest, TheOldestConnectionWithoutTheTokenMakesRoomForANewcomer) {
    sync_ = page_connection();  // the oldest of all, and never given up
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (std::size_t i = 1; i < kBudget; ++i)
        idle.push_back(idle_connection());

    const std::size_t first_idle = idle.size();
    for (std::size_t newcomer = 0; newcomer < first_idle; ++newcomer) {
        idle.push_back(idle_connection());
        EXPECT_TRUE(closed(*idle[newcomer])) << "connection " << newcomer;
        for (std::size_t later = newcomer + 1; later < idle.size(); ++later)
            EXPECT_TRUE(open(*idle[later])) << "connection " << later;
    }
    // A newcomer that is a page gets in the same way and keeps its place.
    auto page = page_connection();
    EXPECT_TRUE(call(*page));
    EXPECT_TRUE(call(*sync_));
}

TEST_F(ConnectionBudgetTest, ConnectionsThatShowedTheTokenAreNeverGivenUp) {
    sync_ = page_connection();
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (std::size_t i = 2; i < kBudget; ++i)
        pages.push_back(page_connection());
    // The event stream shows the token in its query, as the bridge opens it.
    EventStreamClient stream(host_->port(), "/events?label=main&token=" + host_->token());
    ASSERT_TRUE(stream.next().has_value());

    // No place can be freed: the newcomer is turned away, not a page.
    RawConnection newcomer(host_->port());
    newcomer.send("POST /ipc/ping HTTP/1.1\r\n");
    EXPECT_TRUE(closed(newcomer));
    for (auto& page : pages)
        EXPECT_TRUE(call(*page));
    EXPECT_TRUE(call(*sync_));
    EXPECT_TRUE(host_->page_connected("main"));
}

// A body is read only for a call that showed the token: the others are answered from their
// header and closed, so announcing a body nobody sends holds no place.
TEST_F(ConnectionBudgetTest, BodiesAnnouncedWithoutTheTokenHoldNoPlace) {
    sync_ = page_connection();
    std::vector<std::unique_ptr<RawConnection>> announced;
    for (std::size_t i = 1; i < kBudget; ++i) {
        announced.push_back(std::make_unique<RawConnection>(host_->port()));
        ASSERT_TRUE(announced.back()->send("POST /x HTTP/1.1\r\n" + host_line() +
                                           "Content-Length: 1000000\r\n\r\n"));
        ASSERT_TRUE(call(*sync_));
    }
    auto page = std::make_unique<RawConnection>(host_->port());
    EXPECT_TRUE(call(*page));
    EXPECT_TRUE(call(*sync_));
}

TEST_F(ConnectionBudgetTest, AHeaderNotCompleteWithinTheTimeOutIsClosed) {
    sync_ = page_connection();
    auto silent = idle_connection();
    auto trickling = idle_connection();

    clock_->advance(kHeaderTimeout / 2);
    ASSERT_TRUE(trickling->send(host_line()));  // more bytes do not restart the wait
    clock_->advance(kHeaderTimeout / 2 - 1ms);
    EXPECT_TRUE(open(*silent));
    EXPECT_TRUE(open(*trickling));

    clock_->advance(1ms);
    EXPECT_TRUE(closed(*silent));
    EXPECT_TRUE(closed(*trickling));
    // The page's connection began a new wait with each call, so its time is not up.
    EXPECT_TRUE(call(*sync_));
}

}  // namespace
}  // namespace webshell_test
