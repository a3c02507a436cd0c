// The running tessel's standard streams as they may be handed over: closed at start, or input
// shared with another program that reads the same pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "tessel_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/raw_connection.h"

namespace {

using namespace tessel_test;
using nlohmann::json;
namespace fs = std::filesystem;

// The files under `dir` whose text holds `part`.
std::vector<std::string> files_holding(const fs::path& dir, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find(part) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// The TCP ports the process listens on, from its sockets and the kernel's table of them.
std::vector<std::uint16_t> listening_ports(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
        auto target = fs::read_symlink(entry.path(), ec).string();
        if (target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::uint16_t> ports;
    std::ifstream table(proc / "net" / "tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == "0A" && sockets.contains(inode))
            ports.push_back(static_cast<std::uint16_t>(
                std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
    return ports;
}

// Whether the page host answers an HTTP request (without the token, which nobody was shown).
bool page_host_answers(pid_t pid) {
    return eventually([&] {
        for (auto port : listening_ports(pid)) {
            RawConnection page(port);
            if (page.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n") &&
                page.read_all(std::chrono::seconds(5)).starts_with("HTTP/1.1 "))
                return true;
        }
        return false;
    });
}

// Started with standard output and error closed (and input too), the program prints its
// address with the token into nothing, not into the first file it opens; it runs as usual.
TEST(TerminalStreams, ClosedStandardStreamsTakeNoFileOfTheProgram) {
    for (bool input_closed : {false, true}) {
        const std::string closing = input_closed ? "<&- >&- 2>&-" : ">&- 2>&-";
        TesselProcess p({"-c", "exec \"$0\" " + closing, TESSEL_EXE},
                        json{{"trusted", true}, {"inputMonitoring", true}}, {},
                        Launch{.exe = "/bin/sh", .home = {}});
        ASSERT_TRUE(page_host_answers(p.pid())) << closing;
        if (!input_closed) {
            p.send_line("tap KeyA");
            EXPECT_TRUE(p.shows_effect("pass KeyA up")) << "lines are read and applied";
        }
        ::kill(p.pid(), SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << closing;
        for (const auto& dir : {p.home(), p.sim_dir()})
            EXPECT_EQ(files_holding(dir, "token="), std::vector<std::string>{}) << closing;
    }
}

// A terminal that the program cannot open again for itself alone (here: its other end is gone)
// leaves it reads that Ctrl+C may not end while another program reads the terminal too: the
// person is told so on standard error, once.
TEST(TerminalStreams, ATerminalThatCannotBeOpenedAgainIsToldOfOnce) {
    // Not close-on-exec: the shell hands it to the program as its standard input.
    const auto pty = open_pseudo_terminal(0);
    if (pty.input < 0) GTEST_SKIP() << pty.error;
    ::close(pty.typed);
    const std::string fd = std::to_string(pty.input);
    TesselProcess p({"-c", "exec \"$0\" 0<&" + fd + " " + fd + "<&-", TESSEL_EXE},
                    json{{"trusted", true}, {"inputMonitoring", true}}, {},
                    Launch{.exe = "/bin/sh", .home = {}});
    ::close(pty.input);
    ASSERT_TRUE(p.wait_started());
    const std::string kWord = "standard input: the terminal cannot be opened again";
    ASSERT_TRUE(eventually([&] { return p.stderr_text().find(kWord) != std::string::npos; }))
        << p.stderr_text();
    const std::string said = p.stderr_text();
    EXPECT_EQ(said.find(kWord), said.rfind(kWord)) << said;
    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
}

// Another reader drains the program's input pipe beside it, as `cat` started on the same
// input would: it takes bytes between the program's look at the pipe and its read.
class PipeThief {
  public:
    explicit PipeThief(pid_t pid)
        : fd_(::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                     O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this] { run(); }) {}
    ~PipeThief() {
        done_.store(true);
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool opened() const { return fd_ >= 0; }

  private:
    void run() {
        char buffer[4096];
        while (!done_.load() && fd_ >= 0) {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 10) > 0 && ::read(fd_, buffer, sizeof buffer) == 0) return;
        }
    }

    int fd_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

constexpr int kRuns = 20;

// Ctrl+C ends the program while another program reads the same input: no read of its input
// waits where the stop cannot reach it. What it answers is the lines written, or a line
// refused because the other reader took part of it, never a line pieced together.
TEST(TerminalStreams, CtrlCEndsTheProgramWhileAnotherReaderSharesItsInput) {
    const std::string kCut =
        "? a line partly taken by another reader of standard input is not applied";
    std::chrono::milliseconds slowest{0};
    for (int run = 0; run < kRuns; ++run) {
        TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
        ASSERT_TRUE(p.wait_started());
        PipeThief thief(p.pid());
        ASSERT_TRUE(thief.opened());
        for (int burst = 0; burst < 5; ++burst) {
            std::string lines;
            for (int i = 0; i < 40; ++i)
                lines += "echo " + std::to_string(burst * 40 + i) + (i < 39 ? "\n" : "");
            p.send_line(lines);
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(100ms);
        const auto interrupted = std::chrono::steady_clock::now();
        ::kill(p.pid(), SIGINT);
        auto status = p.wait_exit(10s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - interrupted);
        slowest = std::max(slowest, took);
        ASSERT_EQ(status, 0) << "run " << run << ": not ended " << took.count()
                             << " ms after SIGINT";
        while (auto answer = p.wait_line(
                   [](const std::string& l) { return l.starts_with("> ") || l.starts_with("? "); },
                   5s)) {
            if (*answer == kCut) continue;
            ASSERT_TRUE(answer->starts_with(">  ")) << *answer;
            const std::string number = answer->substr(3);
            EXPECT_TRUE(!number.empty() && number.size() <= 3 &&
                        std::all_of(number.begin(), number.end(), ::isdigit) &&
                        std::stoi(number) < 200)
                << "run " << run << ": " << *answer;
        }
    }
    std::cout << "[ figures  ] " << kRuns << " runs ended after SIGINT, the slowest in "
              << slowest.count() << " ms\n";
}

}  // namespace
