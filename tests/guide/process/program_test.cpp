// The guide's entry on real threads: the command reader hands every command to the main
// loop in the order read, and the end of input after them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "../fixtures.h"
#include "platform/sim/guide_machine.h"
#include "program.h"
#include "tests/support/eventually.h"

using namespace guide_test;
using namespace std::chrono_literals;
namespace tp = tessel_platform;

namespace {

// Holds all that a GuideProgram is handed. Each test keeps its program in a local variable, so the
// program is gone before the loop, the machine and the pipe are.
struct ProgramTest : ::testing::Test {
    int fds[2];
    tp::sim::GuideMachine machine;
    tp::RealRunLoop loop;
    RecordingSink events;
    FakeTextEngine text;
    Kit kit{text};
    // Empty until SetUp has opened the pipe whose read end it needs.
    std::optional<LineReader> input;
    std::optional<int> ended;

    void SetUp() override {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        input.emplace(fds[0]);
    }
    void TearDown() override {
        // A test that called closeInput() has left -1 here, so the write end is not closed twice.
        if (fds[1] >= 0) ::close(fds[1]);
        ::close(fds[0]);
    }
    void write(const std::string& data) {
        ASSERT_EQ(::write(fds[1], data.data(), data.size()), ssize_t(data.size()));
    }
    void closeInput() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    GuideProgram program(std::vector<std::string> args = {"tpwr-permission-guide"}) {
        // The last argument is called when the program quits. It must stop the loop, or run()
        // would not return, and it keeps the status so that a test can compare the two.
        return GuideProgram(std::move(args), *input, events, machine.platform(), loop, kit,
                            [this](int status) {
                                ended = status;
                                loop.stop();
                            });
    }
};

TEST_F(ProgramTest, CommandsOfOneBurstRunInOrderBeforeTheEndOfInput) {
    // Nothing reads the pipe yet, so the whole burst must fit in its buffer or this write would
    // block for good.
    write(setupJson(twoCards()).dump() + "\n" +
          R"({"cmd":"relaunch","kind":"inputMonitoring"})"
          "\n"
          R"(not json)"
          "\n"
          R"({"cmd":"focus","extra":true})"
          "\n"
          R"({"cmd":"relaunch"})"
          "\n");
    closeInput();
    GuideProgram p = program();
    EXPECT_EQ(p.run(), 0);
    EXPECT_EQ(ended, 0);
    ASSERT_TRUE(p.guide());
    // One relaunch names a kind and the other names none. Between them they must move both cards.
    EXPECT_EQ(p.guide()->cards[0]->state(), CardState::relaunch);
    EXPECT_EQ(p.guide()->cards[1]->state(), CardState::relaunch);
    // The line that is not JSON adds nothing to this count, and the extra member does not stop the
    // focus command.
    EXPECT_EQ(machine.activation_count(), 4);  // show, relaunch, focus, relaunch
    EXPECT_TRUE(events.lines.empty()) << "the end of input writes nothing";
}

TEST_F(ProgramTest, CommandsArrivingLaterReachTheRunningGuide) {
    write(setupJson(oneCard()).dump() + "\n");
    GuideProgram p = program();
    // Set on the loop's thread and read on the sender's, hence atomic.
    std::atomic<bool> answered = false;
    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        write(R"({"cmd":"relaunch","kind":"accessibility"})"
              "\n");
        // The next poll finds everything resolved; the input ends only after that answer, however
        // slow the machine. The sink is read on the loop's own thread.
        tessel_test::eventually([&] {
            // Each attempt posts another look at the sink, since what an earlier one found may be
            // out of date by the next.
            loop.post([&] {
                if (!events.lines.empty()) answered = true;
            });
            return answered.load();
        });
        // The relaunch keeps the guide open, so only this end of input lets run() return.
        closeInput();
    });
    EXPECT_EQ(p.run(), 0);
    sender.join();
    EXPECT_EQ(events.lines, std::vector<std::string>{"{\"event\":\"allGranted\"}\n"});
}

TEST_F(ProgramTest, TheGuidesOwnQuitEndsTheLoopWithItsStatus) {
    write(setupJson(oneCard()).dump() + "\n");
    GuideProgram p = program();
    std::thread user([&] {
        std::this_thread::sleep_for(50ms);
        // The click is posted, not called from here, because the guide runs on the loop's thread.
        // The short sleep before it gives run() time to create the guide.
        loop.post([&] { p.guide()->laterClicked(); });
    });
    EXPECT_EQ(p.run(), 0);
    user.join();
    EXPECT_EQ(events.lines.back(), "{\"event\":\"closed\",\"reason\":\"later\"}\n");
    closeInput();  // lets the command reader finish
}

// The flag must match exactly, case included, and may stand anywhere, even first. Whatever follows
// it is taken as the folder, even if it looks like a flag.
TEST(SnapshotDirFrom, TakesTheArgumentAfterTheFirstSnapshotFlag) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> dir;
    } cases[] = {
        {{"guide"}, std::nullopt},
        {{"guide", "--snapshot", "/tmp/a"}, "/tmp/a"},
        {{"guide", "--snapshot"}, std::nullopt},
        {{"guide", "--snapshot", "/a", "--snapshot", "/b"}, "/a"},
        {{"guide", "--snapshot", "--x"}, "--x"},
        {{"guide", "--snapshot", "--snapshot", "/b"}, "--snapshot"},
        {{"--snapshot", "dir"}, "dir"},
        {{"guide", "x", "--Snapshot", "dir"}, std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(snapshotDirFrom(c.args), c.dir) << c.args.size();
}

TEST(RealRunLoop, RunsPostsFromAnyThreadInOrderAndTimersOnTheLoopThread) {
    tp::RealRunLoop loop;
    std::vector<int> seen;
    std::atomic<int> ticks = 0;
    // A plain bool is enough: it is written and read only in callbacks on the loop's thread. The
    // same goes for seen until run() has returned.
    bool postedAll = false;
    std::thread::id loopThread;
    std::thread::id tickThread;
    tp::TimerId tick = 0;
    // Ends once both the posts and three ticks are in, however slowly either arrives; both
    // checks run on the loop's thread.
    auto stopWhenDone = [&] {
        if (postedAll && ticks >= 3) loop.stop();
    };
    loop.post([&] {
        loopThread = std::this_thread::get_id();
        tick = loop.every(5ms, [&] {
            tickThread = std::this_thread::get_id();
            if (++ticks == 3) {
                // The timer cancels itself on its third tick, so the count stays at 3 even when
                // the posts take longer.
                loop.cancel(tick);
                stopWhenDone();
            }
        });
    });
    std::thread poster([&] {
        // The number is captured by value, so each post carries its own and a swapped pair shows
        // up in seen.
        for (int i = 0; i < 100; ++i)
            loop.post([&seen, i] { seen.push_back(i); });
        // Posted last from the same thread, so when it runs the hundred before it have run too,
        // provided the loop keeps their order.
        loop.post([&] {
            postedAll = true;
            stopWhenDone();
        });
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(tickThread, loopThread);
}

}  // namespace
