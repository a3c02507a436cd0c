// The launcher with a stand-in guide program (fake_guide/) placed beside a pretend tessel in
// a pretend bundle, so that each outcome and each event line can be staged exactly.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "permission_guide/guide_lines.h"
#include "permission_guide/launcher.h"

namespace {

using namespace tessel_lib::permission_guide;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class LauncherTest : public ::testing::Test {
  protected:
    LauncherTest() {
        // As in the program: a guide that went away is a failed write, not the end of us.
        std::signal(SIGPIPE, SIG_IGN);
        std::string pattern = (fs::temp_directory_path() / "launcher-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        macos_ = root_ / "Applications" / "Keyloft.app" / "Contents" / "MacOS";
        fs::create_directories(macos_);
    }
    ~LauncherTest() override {
        launcher_.reset();
        fs::remove_all(root_);
    }

    // The guide beside tessel, playing `script`.
    void place_guide(const std::string& script) {
        fs::copy_file(FAKE_GUIDE, macos_ / kGuideProgram);
        std::ofstream(macos_ / "script") << script;
    }

    Launcher& launcher() {
        if (launcher_) return *launcher_;
        LauncherHost host;
        host.checks = {[this] { return trusted_.load(); }, [this] { return input_.load(); },
                       [] { return 14u; }};
        host.main_window_frame = [this] { return frame_; };
        host.executable = [this] { return tessel_platform::Result<fs::path>(macos_ / "tessel"); };
        host.tell_pages = [this](std::string_view payload) {
            std::lock_guard lock(mutex_);
            news_.emplace_back(payload);
            cv_.notify_all();
        };
        host.restart = [this] { ++restarts_; };
        host.print = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            printed_ += line;
        };
        launcher_ = std::make_unique<Launcher>(std::move(host), root_ / "settings");
        return *launcher_;
    }

    // Waits (generously) until the pages were told `count` things.
    std::vector<std::string> wait_news(std::size_t count) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 20s, [&] { return news_.size() >= count; });
        return news_;
    }
    std::vector<std::string> news() {
        std::lock_guard lock(mutex_);
        return news_;
    }
    std::string printed() {
        std::lock_guard lock(mutex_);
        return printed_;
    }
    std::string input_log() const { return read_file(macos_ / "input.log"); }
    // Waits until the guide has read `lines` lines.
    std::string wait_input(std::size_t lines) {
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms)) {
            auto text = input_log();
            if (std::size_t(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
        }
        return input_log();
    }
    // Waits until process `pid` holds nothing at standard input.
    static bool wait_input_closed(pid_t pid) {
        const fs::path fd0 = fs::path("/proc") / std::to_string(pid) / "fd" / "0";
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms)) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(fd0, ec))) return true;
        }
        return false;
    }
    // The latest guide's process id, once it has written it.
    pid_t guide_pid() const {
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(5ms)) {
            auto text = read_file(macos_ / "pid");
            if (!text.empty()) return std::stoi(text);
        }
        return -1;
    }
    GuideState state() { return launcher().state().load(); }
    std::string setup_line() {
        return protocol_line(setup_object((root_ / "Applications" / "Keyloft.app").string(), frame_,
                                          missing_permissions(launcher().permission_list())));
    }

    fs::path root_, macos_;
    std::atomic<bool> trusted_{false}, input_{false};
    std::optional<PhysicalFrame> frame_;
    std::atomic<int> restarts_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> news_;
    std::string printed_;
    std::unique_ptr<Launcher> launcher_;
};

constexpr auto kFocus = R"({"cmd":"focus"})"
                        "\n";

TEST_F(LauncherTest, NothingMissingStartsNothing) {
    trusted_ = input_ = true;
    place_guide("read\n");
    EXPECT_EQ(launcher().launch_permission_guide().value(), "granted");
    EXPECT_EQ(launcher().maybe_launch_permission_guide().value(), "granted");
    EXPECT_FALSE(fs::exists(macos_ / "pid"));
    EXPECT_EQ(state(), (GuideState{{"accessibility", "inputMonitoring"},
                                   {"accessibility", "inputMonitoring"}}));
}

// The start-up offer's rule, with no guide beside the program (so each offer that is made
// answers "unavailable"): the state before, what is missing, the answer and the state after.
TEST_F(LauncherTest, StartUpOfferSkipsWhatWasOfferedAndNeverGranted) {
    const std::set<std::string> both{"accessibility", "inputMonitoring"};
    struct Case {
        const char* name;
        GuideState before;
        bool trusted, input;
        const char* answer;
        GuideState after;
    };
    const Case cases[] = {
        {"first start", {}, false, false, "unavailable", {both, {}}},
        {"both offered before, never granted", {both, {}}, false, false, "skipped", {both, {}}},
        {"accessibility granted once, missing again",
         {both, {"accessibility"}},
         false,
         true,
         "unavailable",
         {both, {"inputMonitoring"}}},
        {"input monitoring offered, never granted",
         {both, {"accessibility"}},
         true,
         false,
         "skipped",
         {both, {"accessibility"}}},
        {"only accessibility seen before",
         {{"accessibility"}, {}},
         false,
         false,
         "unavailable",
         {both, {}}},
        {"grants without anything seen",
         {{}, {"accessibility"}},
         false,
         true,
         "unavailable",
         {both, {"inputMonitoring"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher().state().save(c.before);
        trusted_ = c.trusted;
        input_ = c.input;
        EXPECT_EQ(launcher().maybe_launch_permission_guide().value(), c.answer);
        EXPECT_EQ(state(), c.after);
    }
    EXPECT_EQ(printed(), "") << "a missing guide is no message";
}

TEST_F(LauncherTest, GuideThatCannotBeUsedIsUnavailable) {
    EXPECT_EQ(launcher().launch_permission_guide().value(), "unavailable") << "missing";
    fs::create_directory(macos_ / kGuideProgram);
    EXPECT_EQ(launcher().launch_permission_guide().value(), "unavailable") << "a folder";
    EXPECT_EQ(printed(), "");

    fs::remove(macos_ / kGuideProgram);
    place_guide("drain\n");
    fs::permissions(macos_ / kGuideProgram, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(launcher().launch_permission_guide().value(), "unavailable") << "not executable";
    EXPECT_EQ(printed(), "[权限引导] 启动帮手失败：Permission denied\n");
}

TEST_F(LauncherTest, StartsTheGuideWithTheSetupLineAndFocusesItAfterwards) {
    frame_ = PhysicalFrame{200, 100, 960, 640, 2};
    place_guide("drain\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_input(1), setup_line());
    EXPECT_NE(setup_line().find(R"("anchor":{"height":320.0,"width":480.0,"x":100.0,"y":50.0})"),
              std::string::npos);

    EXPECT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(launcher().maybe_launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_input(3), setup_line() + kFocus + kFocus) << "no second guide";

    launcher().stop();
    EXPECT_NE(::kill(guide_pid(), 0), 0);
}

TEST_F(LauncherTest, FollowsTheGuidesEventLines) {
    input_ = true;
    place_guide(
        "read\n"
        "say {\"event\":\"log\",\"message\":\"settings window at 100,80\"}\n"
        "say {\"event\":\"log\"}\n"
        "say not json\n"
        "say [\"event\"]\n"
        "say {\"event\":7}\n"
        "say {\"event\":\"closed\",\"reason\":\"later\"}\n"
        "say {\"event\":\"granted\",\"kind\":\"accessibility\"}\r\n"
        "read\n"
        "say {\"event\":\"granted\",\"kind\":\"screen\"}\n"
        "say {\"event\":\"allGranted\"}\n"
        "raw {\"event\":\"log\",\"message\":\"last line\"}\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"})
        << "allGranted while accessibility still fails here tells nobody";

    EXPECT_EQ(input_log(), setup_line() + R"({"cmd":"relaunch","kind":"accessibility"})"
                                          "\n")
        << "a grant this process does not see yet asks for the relaunch step";
    EXPECT_EQ(printed(),
              "[权限引导] settings window at 100,80\n[权限引导] \n"
              "[权限引导] last line\n");
    EXPECT_EQ(state().granted, (std::set<std::string>{"accessibility", "screen"}));
    EXPECT_FALSE(launcher().send_to_guide({{"cmd", "focus"}})) << "the slot was emptied";
    EXPECT_EQ(restarts_, 0);
}

TEST_F(LauncherTest, AllGrantedReachesThePagesWhenThisProcessAgrees) {
    input_ = true;
    place_guide(
        "read\nread\n"
        "say {\"event\":\"granted\",\"kind\":\"accessibility\"}\n"
        "say {\"event\":\"allGranted\"}\n"
        "say {\"event\":\"closed\",\"reason\":\"granted\"}\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    const std::string setup = setup_line();
    trusted_ = true;
    ASSERT_TRUE(launcher().send_to_guide({{"cmd", "go"}}));
    EXPECT_EQ(wait_news(2), (std::vector<std::string>{"granted", "closed"}));
    EXPECT_EQ(input_log(), setup + R"({"cmd":"go"})"
                                   "\n")
        << "no relaunch step once granted";
}

TEST_F(LauncherTest, RelaunchEventRestartsTheProgram) {
    place_guide(
        "read\nsay {\"event\":\"relaunch\"}\nsay {\"event\":\"closed\",\"reason\":\"granted\"}\n"
        "say {\"event\":\"allGranted\"}\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"});
    EXPECT_EQ(restarts_, 1);
    EXPECT_FALSE(launcher().send_to_guide({{"cmd", "focus"}}));
}

// The guide no longer reads its input but its pipe is still held: the focus line fails and a
// new guide is started in the same call.
TEST_F(LauncherTest, AGuideThatWentAwayIsReplacedInTheSameCall) {
    place_guide("read\nclose-in\nhang\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    wait_input(1);
    const pid_t first = guide_pid();
    // Until it has closed its input, the focus line would still fit in its pipe.
    ASSERT_TRUE(wait_input_closed(first));
    EXPECT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_input(2), setup_line() + setup_line());
    EXPECT_NE(guide_pid(), first);
    launcher().stop();
    EXPECT_NE(::kill(first, 0), 0);
}

// Its setup line still lands in its pipe: it is met like any guide that ends, by the end of
// its output.
TEST_F(LauncherTest, AGuideDyingAtOnceEndsCleanly) {
    place_guide("exit 1\n");
    EXPECT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"});
    EXPECT_FALSE(launcher().send_to_guide({{"cmd", "focus"}}));
}

TEST_F(LauncherTest, AGuideClosingItsOutputIsLetGo) {
    place_guide("read\nclose-out\ndrain\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"})
        << "its input was closed, so it quit and was reaped";
    EXPECT_NE(::kill(guide_pid(), 0), 0);
}

// Writes never wait for a guide that stops reading; once its pipe is full it is ended, so the
// next launch starts one guide in its place, never one beside it.
TEST_F(LauncherTest, AGuideThatStopsReadingNeverBlocksAWriterAndIsReplaced) {
    place_guide("hang\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    const pid_t first = guide_pid();
    int written = 0;
    while (launcher().send_to_guide({{"cmd", "focus"}}))
        ASSERT_LT(++written, 1'000'000);
    EXPECT_GT(written, 0);
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"}) << "ended and waited for";
    EXPECT_NE(::kill(first, 0), 0);

    fs::remove(macos_ / "pid");
    EXPECT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_NE(guide_pid(), first);
}

// stop() ends every guide, also one that ignores the end of its input, whether its reader is
// still reading or already waiting for it to end; the pages hear nothing of it.
TEST_F(LauncherTest, StopEndsGuidesThatIgnoreTheirInput) {
    for (const char* script : {"hang\n", "close-out\nhang\n"}) {
        SCOPED_TRACE(script);
        fs::remove(macos_ / kGuideProgram);
        fs::remove(macos_ / "pid");
        place_guide(script);
        ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
        const pid_t pid = guide_pid();
        if (std::string(script).starts_with("close-out")) {
            // Its reader has seen the end of the output once the slot is empty.
            for (auto end = std::chrono::steady_clock::now() + 20s;
                 launcher().send_to_guide({{"cmd", "focus"}}) &&
                 std::chrono::steady_clock::now() < end;)
                std::this_thread::sleep_for(5ms);
        }
        launcher().stop();
        EXPECT_NE(::kill(pid, 0), 0);
        EXPECT_EQ(news(), std::vector<std::string>{});
        launcher_.reset();
    }
}

// A line that never ends is read up to a bound, then the reading ends as on an unreadable
// line: nothing after it is taken, and the guide is let go.
TEST_F(LauncherTest, ALineLongerThanTheBoundEndsTheReading) {
    place_guide("read\nsay " + std::string(kMaxGuideLine + 1, 'x') +
                "\nsay {\"event\":\"log\",\"message\":\"after\"}\ndrain\n");
    ASSERT_EQ(launcher().launch_permission_guide().value(), "opened");
    EXPECT_EQ(wait_news(1), std::vector<std::string>{"closed"});
    EXPECT_EQ(printed(), "");
    EXPECT_NE(::kill(guide_pid(), 0), 0);
}

}  // namespace
