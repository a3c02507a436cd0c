// The terminal window that tessel runs in is closed: a real pseudo-terminal under a real
// interactive shell, whose hangup reaches tessel twice (from the shell, and from the system to
// the terminal's foreground group) a fraction of a millisecond apart.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tessel_process.h"

namespace {

using namespace tessel_test;
namespace fs = std::filesystem;

// As scripts/run.sh starts tessel: from a script, not replacing it, beside a background job.
constexpr const char* kRunScript =
    R"(tail --pid=$$ -n +1 -F "$TESSEL_SIM_DIR/effects.log" >/dev/null 2>&1 &
shower=$!
trap 'kill "$shower" 2>/dev/null' EXIT
"$1" "${@:2}"
)";

long times_in(const std::string& text, const std::string& part) {
    long count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// An interactive bash on a pseudo-terminal of its own, with tessel's HOME and machine folder.
class ShellInATerminal {
  public:
    ShellInATerminal() {
        fs::create_directories(home_ / "Library" / "Logs");
        fs::create_directories(sim_);
        std::ofstream(sim_ / "machine.json") << R"({"trusted":true,"inputMonitoring":true})";
        std::ofstream(dir_.path() / "run.sh") << kRunScript;
        shell_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (shell_ == 0) {
            ::setenv("HOME", home_.c_str(), 1);
            ::setenv("TESSEL_SIM_DIR", sim_.c_str(), 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr);
            ::_exit(127);
        }
    }
    ~ShellInATerminal() {
        close_window();
        if (shell_ > 0) {
            ::kill(shell_, SIGKILL);
            ::waitpid(shell_, nullptr, 0);
        }
        if (tessel_ > 0 && !ended_) ::kill(tessel_, SIGKILL);
    }
    bool started() const { return shell_ > 0; }
    fs::path script() const { return dir_.path() / "run.sh"; }

    void type(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] auto n = ::write(terminal_, text.data(), text.size());
    }
    // Whether the terminal shows `part` within the common patience.
    bool shows(const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (screen_.find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd wait{terminal_, POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            if (::poll(&wait, 1, 100) > 0 && (n = ::read(terminal_, buffer, sizeof buffer)) <= 0)
                return false;
            if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The tessel started from this terminal, found by the machine folder it was given.
    bool find_tessel() {
        return eventually([&] {
            for (const auto& entry : fs::directory_iterator("/proc")) {
                const std::string name = entry.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                const std::string exe = fs::read_symlink(entry.path() / "exe", error_).string();
                const std::string environment = read_file(entry.path() / "environ");
                if (exe == TESSEL_EXE &&
                    environment.find("TESSEL_SIM_DIR=" + sim_.string()) != std::string::npos) {
                    tessel_ = std::stoi(name);
                    return true;
                }
            }
            return false;
        });
    }
    void close_window() {
        if (terminal_ >= 0) ::close(terminal_);
        terminal_ = -1;
    }
    // Whether tessel ended within `limit`; its exit status when it came to this process (the
    // shell may have reaped it first).
    bool tessel_ended(std::chrono::milliseconds limit, std::optional<int>& status) {
        ended_ = eventually(
            [&] {
                int raw = 0;
                if (::waitpid(tessel_, &raw, WNOHANG) == tessel_) {
                    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                    return true;
                }
                const auto state = process_state(tessel_);
                return !state || *state == 'Z';
            },
            limit);
        return ended_;
    }
    std::string effects() const { return read_file(sim_ / "effects.log"); }
    std::string log() const { return read_file(home_ / "Library" / "Logs" / "Keyloft.log"); }

  private:
    TempDir dir_{"tessel-hangup"};
    fs::path home_ = dir_.path() / "home";
    fs::path sim_ = dir_.path() / "sim";
    int terminal_ = -1;
    pid_t shell_ = -1;
    pid_t tessel_ = -1;
    bool ended_ = false;
    std::string screen_;
    std::error_code error_;
};

TEST(TerminalHangup, ClosingTheTerminalLetsGoOfTheKeysOnce) {
    // Orphaned once the shell is gone, tessel comes to this process, which learns its status.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    constexpr int kRuns = 5;
    for (bool through_script : {false, true}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(through_script ? "through a script like scripts/run.sh"
                                                    : "typed at the shell") +
                         ", run " + std::to_string(run));
            ShellInATerminal window;
            ASSERT_TRUE(window.started());
            const std::string tessel = TESSEL_EXE;
            window.type(through_script ? "bash '" + window.script().string() + "' " + tessel
                                       : tessel);
            ASSERT_TRUE(window.shows("?token=")) << "the settings window's address";
            ASSERT_TRUE(window.find_tessel());
            window.type(kAToCtrlCmdB);
            ASSERT_TRUE(eventually(
                [&] { return window.log().find("[键盘监听] 已开始") != std::string::npos; }));
            window.type("down KeyA");
            ASSERT_TRUE(eventually([&] {
                return window.effects().find("rewrite KeyA down -> KeyB down [ctrl cmd]") !=
                       std::string::npos;
            }));

            window.close_window();
            std::optional<int> status;
            ASSERT_TRUE(window.tessel_ended(kPatience, status));
            EXPECT_EQ(status.value_or(0), 0) << "ended by its own exit";
            const std::string effects = window.effects();
            EXPECT_EQ(times_in(effects, "post KeyB up"), 1) << effects;
            EXPECT_EQ(times_in(effects, "post MetaLeft release"), 1);
            EXPECT_EQ(times_in(effects, "post ControlLeft release"), 1);
        }
    }
}

}  // namespace
