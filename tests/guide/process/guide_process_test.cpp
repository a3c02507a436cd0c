// The real tpwr-permission-guide over pipes, on a simulated machine in a folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "../fixtures.h"
#include "guide_window.h"
#include "platform/sim/guide_machine.h"
#include "strip_view.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

// The declaration is left to the program by POSIX. GuideProcess copies these variables to build
// the child's environment.
extern char** environ;

using namespace guide_test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A folder for one simulated machine.
struct SimDir {
    // The folder's owner comes before path, because members are initialised in declaration order
    // and path is read from it.
    tessel_test::TempDir dir{"guide-sim"};
    fs::path path = dir.path();
    // Makes an empty file named after the kind stand for the grant. The rename stays within one
    // folder, so the final name appears in one step, and granting the same kind again just
    // replaces the file.
    void grant(const std::string& kind) const {
        fs::create_directories(path / "permissions");
        // Written aside and moved in, so the program never sees half a state.
        std::ofstream(path / "permissions" / (kind + ".new")) << "";
        fs::rename(path / "permissions" / (kind + ".new"), path / "permissions" / kind);
    }
    // Reads the whole file afresh on each call, so a test that polls it sees new entries. A file
    // that does not exist yet gives an empty list, while a line that is not JSON makes the parse
    // throw.
    std::vector<json> journal() const {
        std::vector<json> out;
        std::ifstream in(path / "journal.jsonl");
        for (std::string line; std::getline(in, line);)
            out.push_back(json::parse(line));
        return out;
    }
    // Without a role, each entry with this op counts. With one, an entry that has no role reads as
    // empty text and does not match. Each entry must have an op, since the lookup is on a constant
    // object.
    std::size_t count(const std::string& op, const std::string& role = "") const {
        std::size_t n = 0;
        for (const auto& e : journal())
            n += e["op"] == op && (role.empty() || e.value("role", "") == role);
        return n;
    }
};

// Owns one child process and this side's ends of its input and output pipes. Errors go to a file
// instead, so nobody has to drain a third pipe while the child runs. The end of output and the end
// of the process are tracked apart, because either can be noticed first.
class GuideProcess {
  public:
    // The arguments are taken by value because the spawn call wants writable character pointers,
    // and these strings must outlive it.
    GuideProcess(const SimDir& sim, std::vector<std::string> args = {})
        : errPath_(sim.path / "stderr") {
        int in[2], out[2];
        // Close-on-exec keeps the spare pipe ends out of the child. If it inherited the write end
        // of its own input, closing the input here would never reach it as an end of input.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A descriptor made by dup2 does not carry the close-on-exec flag, so 0, 1 and 2 stay open
        // in the new program while their originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err, 2);

        // A map lets the two settings below replace inherited variables of the same name instead
        // of standing beside them as duplicates.
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            // Only the first equals sign splits, so "A=b=c" becomes A with the value "b=c". An
            // entry without one keeps its whole text as the name and gets an empty value.
            env[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
        }
        env["TESSEL_SIM_DIR"] = sim.path.string();
        env["FONTCONFIG_FILE"] = GUIDE_FONTS_CONF;
        std::vector<std::string> envStrings;
        for (auto& [k, v] : env)
            envStrings.push_back(k + "=" + v);
        // These pointers lead into envStrings, which must be complete by now: a later push_back
        // could move the strings and leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        // By convention argument 0 is the program itself, so the test's own arguments start at 1.
        args.insert(args.begin(), GUIDE_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(
            ::posix_spawn(&pid_, GUIDE_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()), 0);
        // The child's ends are closed on this side next. While a copy of out[1] stayed open here,
        // reading out_ could never come to an end.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err);
        in_ = in[1];
        out_ = out[0];
    }

    // Ends a child that a failed or early-leaving test left behind. One that has exited but was
    // never asked about still has to be reaped, and the kill does nothing to it before waitpid
    // collects it.
    ~GuideProcess() {
        closeInput();
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }

    // The pipe is blocking, so a large text waits here until the child has read enough of it. A
    // failed assertion leaves only this method, and the calling test goes on.
    void write(const std::string& data) {
        ASSERT_EQ(::write(in_, data.data(), data.size()), ssize_t(data.size()));
    }
    // Can be called again, by the destructor too: the -1 keeps a descriptor number that may since
    // have been reused from being closed.
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The next line of output, or none at its end or when none comes in time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 20s) {
        // The deadline is fixed once, so output that trickles in without a newline does not extend
        // the wait.
        auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Buffered text is served before the pipe is touched. If one read brings "a\nb\n",
            // this call returns "a" and the next returns "b" without polling.
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            // Text after the last newline stays in buffer_, where rest() picks it up.
            if (ended_) return std::nullopt;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            // Both a timeout and an interrupted poll go back to the top, where the deadline
            // decides whether to wait again.
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            // The child closing its output also wakes the poll, and the read then gives 0. A read
            // error is treated as the end as well.
            if (n <= 0) {
                ended_ = true;
            } else {
                buffer_.append(chunk, std::size_t(n));
            }
        }
    }
    // Every remaining line until the output ends.
    std::vector<std::string> rest(std::chrono::milliseconds timeout = 20s) {
        std::vector<std::string> lines;
        // The timeout applies to each line, not to the whole. When a line does not come in time
        // the loop stops with ended_ still false, which the check below reports.
        while (auto line = readLine(timeout))
            lines.push_back(*line);
        EXPECT_TRUE(ended_) << "the output did not end in time";
        // The mark makes an unfinished last line differ from the expected one, so a missing
        // newline cannot pass unnoticed.
        if (!buffer_.empty()) lines.push_back("(unterminated) " + buffer_);
        return lines;
    }
    bool running() {
        if (exited_) return false;
        int status;
        // With WNOHANG a result of 0 means the child is still alive. Any other result is taken as
        // its end, and the status is stored because a child can be reaped only once.
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        exited_ = true;
        status_ = status;
        return false;
    }
    // The exit status, or -1 when the process did not end in time (or ended by a signal).
    int wait(std::chrono::milliseconds timeout = 20s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(5ms);
        }
        // The exit code has a meaning only after a normal exit, so a child ended by a signal gives
        // -1 like one that timed out.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Reads what has been written so far, so the text is complete only once the process has ended.
    // The tests ask after wait().
    std::string errors() const {
        std::ifstream in(errPath_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    fs::path errPath_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool ended_ = false;
    // Set once the child has been waited for. From then on its process id may belong to another
    // process, so neither the kill nor another wait may use it.
    bool exited_ = false;
    int status_ = 0;
};

// Without an indent, dump() puts everything on one line and escapes newlines inside strings, so
// the one added here is the only line end.
std::string line(const json& j) {
    return j.dump() + "\n";
}
std::string setupLine(const GuideSetup& s) {
    return line(setupJson(s));
}

// In the case with an empty first line a valid setup follows on the second, and the guide must
// still refuse: only the first line counts.
TEST(GuideProcess, EveryUnusableSetupGivesOneLogLineAndStatusTwo) {
    json noTexts = setupJson(twoCards());
    noTexts.erase("texts");
    json noItems = setupJson(twoCards());
    noItems["items"] = json::array();
    json noDesc = setupJson(twoCards());
    noDesc["items"][1].erase("desc");
    struct Case {
        const char* name;
        std::string input;
    } cases[] = {
        {"input closed at once", ""},
        {"empty first line", "\n" + setupLine(twoCards())},
        {"a list", "[]\n"},
        {"not JSON", "setup please\n"},
        {"no texts", line(noTexts)},
        {"empty items", line(noItems)},
        {"item without desc", line(noDesc)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and process, so the journal and the error file hold
        // nothing from the case before.
        SimDir sim;
        GuideProcess guide(sim);
        if (!c.input.empty()) guide.write(c.input);
        guide.closeInput();
        auto lines = guide.rest();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(json::parse(lines[0]),
                  (json{{"event", "log"}, {"message", "no setup on the first line"}}));
        EXPECT_EQ(guide.wait(), 2);
        EXPECT_EQ(sim.count("makeKeyAndOrderFront"), 0u);
        EXPECT_EQ(guide.errors(), "");
    }
}

TEST(GuideProcess, NothingPendingWritesAllGrantedThenClosedAndEnds) {
    SimDir sim;
    sim.grant("accessibility");
    sim.grant("inputMonitoring");
    GuideProcess guide(sim);
    guide.write(setupLine(twoCards()));  // input stays open: the guide ends by itself
    auto lines = guide.rest();
    ASSERT_EQ(lines.size(), 2u);
    // Compared as text, not as parsed JSON, to pin the compact form on the pipe as well.
    EXPECT_EQ(lines[0], R"({"event":"allGranted"})");
    EXPECT_EQ(json::parse(lines[1]), (json{{"event", "closed"}, {"reason", "granted"}}));
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(sim.count("makeKeyAndOrderFront"), 0u) << "no window is shown";
    // The policy must be the very first entry, before anything else the guide asks of the machine.
    EXPECT_EQ(sim.journal().front(), (json{{"op", "activationPolicy"}, {"policy", "accessory"}}));
    EXPECT_EQ(guide.errors(), "");
}

TEST(GuideProcess, ASetupAndTwoCommandsInOneWriteAllTakeEffect) {
    SimDir sim;
    GuideProcess guide(sim);
    // One write puts all three lines in the pipe together, so whatever the guide reads past the
    // setup has to be kept for its command reader.
    guide.write(setupLine(twoCards()) +
                R"({"cmd":"relaunch","kind":"accessibility"})"
                "\n" +
                R"({"cmd":"relaunch","kind":"inputMonitoring"})"
                "\n");
    // Both cards are in the relaunch step, so the first poll finds everything resolved
    // without a single grant.
    auto first = guide.readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first), (json{{"event", "allGranted"}}));
    EXPECT_TRUE(guide.running()) << "a relaunch request keeps the guide open";
    EXPECT_EQ(sim.count("activate"), 3u) << "shown, and brought to front by each command";
    guide.closeInput();
    // Closing the input ends the guide without a closed event, unlike an end the guide chooses
    // itself.
    EXPECT_TRUE(guide.rest().empty());
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(guide.errors(), "");
}

TEST(GuideProcess, EndOfInputRightAfterTheSetupEndsQuietly) {
    SimDir sim;
    GuideProcess guide(sim);
    guide.write(setupLine(twoCards()));
    guide.closeInput();
    EXPECT_TRUE(guide.rest().empty());
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(sim.count("makeKeyAndOrderFront", "guide"), 1u) << "the window was shown";
    EXPECT_EQ(guide.errors(), "");
}

TEST(GuideProcess, AGrantIsReportedWhileTheGuideRuns) {
    SimDir sim;
    GuideProcess guide(sim);
    guide.write(setupLine(oneCard()));
    // Granted only once the guide runs, so that it is a grant the guide sees happen.
    tessel_test::eventually([&] { return sim.count("makeKeyAndOrderFront", "guide") != 0; });
    // The result of the wait above is not used. This check fails if the wait ran out, and also if
    // the window was shown twice.
    ASSERT_EQ(sim.count("makeKeyAndOrderFront", "guide"), 1u);
    sim.grant("accessibility");
    auto granted = guide.readLine();
    ASSERT_TRUE(granted);
    EXPECT_TRUE(guide.running());
    EXPECT_EQ(json::parse(*granted), (json{{"event", "granted"}, {"kind", "accessibility"}}));
    // With a single card, its grant also completes the set, so the second event follows without
    // another change to the machine.
    auto all = guide.readLine();
    ASSERT_TRUE(all);
    EXPECT_EQ(json::parse(*all), (json{{"event", "allGranted"}}));
    // It ends by itself 2.5 s later.
    auto closed = guide.readLine();
    ASSERT_TRUE(closed);
    EXPECT_EQ(json::parse(*closed), (json{{"event", "closed"}, {"reason", "granted"}}));
    EXPECT_TRUE(guide.rest().empty());
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(guide.errors(), "");
}

// The mouse file of the simulated machine, filled by a runaway writer: the lines of the wrong
// shape neither keep a click written after them from being done nor fill the effects log.
TEST(GuideProcess, AClickAfterAFloodOfWrongMouseLinesIsStillDone) {
#if defined(__SANITIZE_THREAD__)
    // The flood is read on the guide's one loop thread: under ThreadSanitizer each byte costs
    // many times over, and nothing is shared for it to check.
    GTEST_SKIP() << "one thread, and slow there";
#endif
    SimDir sim;
    GuideProcess guide(sim);
    guide.write(setupLine(oneCard()));
    ASSERT_TRUE(
        tessel_test::eventually([&] { return sim.count("makeKeyAndOrderFront", "guide") != 0; }));
    std::string xs;
    // One block is 2048 lines of two bytes, 4096 bytes, so the loop below appends it 4096 times to
    // reach exactly 16 MiB, which is 8388608 wrong lines.
    for (int i = 0; i < 2048; ++i)
        xs += "x\n";
    std::string flood;
    while (flood.size() < (16u << 20))
        flood += xs;
    flood += R"({"click":"以后再说"})"
             "\n";
    // The temporary stream is flushed and closed at the end of this statement, so the whole flood
    // is in the file before the clock starts.
    std::ofstream(sim.path / "mouse.jsonl", std::ios::app) << flood;
    const auto written = std::chrono::steady_clock::now();

    std::optional<std::string> line;
    // Other events are passed over. The loop also stops when no line comes within 120 s or the
    // output ends, and the assertion after it turns that into a failure.
    while ((line = guide.readLine(120s)) && json::parse(*line)["event"] != "closed") {
    }
    const auto took = std::chrono::steady_clock::now() - written;
    ASSERT_TRUE(line) << "the click was not done";
    ::testing::Test::RecordProperty(
        "ms_to_the_click",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ::testing::Test::RecordProperty("effects_log_bytes",
                                    std::to_string(fs::file_size(sim.path / "effects.log")));
    EXPECT_EQ(json::parse(*line)["reason"], "later");
    // How long it took is a figure, not a check: 3.4 s here, 6 to 8 s under AddressSanitizer,
    // and over a minute with the sanitizer tier sharing its cores with builds.
    std::cout << "[ figures  ] the click after a 16 MiB flood of wrong lines took "
              << std::chrono::duration<double>(took).count() << " s\n";
    // Even one byte logged for each wrong line would make 8 MiB, so this bound holds only if the
    // lines are not logged one by one.
    EXPECT_LT(fs::file_size(sim.path / "effects.log"), 64u * 1024);
    EXPECT_EQ(guide.wait(), 0);
}

struct SnapshotProcess : ::testing::Test {
    // The expected heights are measured in this process but the images are drawn by the child, so
    // both must use the same fonts.
    static void SetUpTestSuite() { pinFonts(); }
};

TEST_F(SnapshotProcess, WritesTheImagesAtTheirSizesAndNothingElse) {
    SimDir sim;
    fs::path out = sim.path / "shots";
    fs::create_directories(out);
    // The first flag wins: the images must land in its folder, and the second folder is ignored.
    GuideProcess guide(sim, {"--snapshot", out.string(), "--snapshot", "/nowhere"});
    // Input stays open and carries more lines: they are not read.
    guide.write(setupLine(twoCards()) + R"({"cmd":"focus"})"
                                        "\n");
    EXPECT_TRUE(guide.rest().empty());
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(guide.errors(), "");

    // The expected sizes, from the same layout with the same fonts.
    PangoTextEngine text;
    Kit kit(text);
    GuideContent content = buildGuideContent(kit, twoCards());
    double height = content.layout().height;
    tessel_platform::sim::GuideMachine machine;
    StripView strip(kit, twoCards(), machine);
    // Images have two pixels per point, so 800 is a width of 400 points and 720 is 360. Heights
    // are rounded up: 300.3 points would give 600.6 and so 601 pixels.
    std::map<std::string, std::pair<int, int>> expected{
        {"guide-1-idle.png", {800, int(std::ceil(height * 2))}},
        {"guide-2-waiting.png", {800, int(std::ceil(height * 2))}},
        {"guide-2b-next.png", {800, int(std::ceil(height * 2))}},
        {"guide-3-done.png", {800, int(std::ceil(height * 2))}},
        {"guide-4-relaunch.png", {800, int(std::ceil(height * 2))}},
        {"strip.png", {720, int(std::ceil(strip.fittingHeight() * 2))}},
    };
    std::map<std::string, std::pair<int, int>> got;
    for (const auto& entry : fs::directory_iterator(out)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // A PNG starts with an 8-byte signature, then the length and name of its header chunk at 4
        // bytes each. The width follows at byte 16 and the height at 20, so 24 bytes are enough.
        std::string head(24, '\0');
        in.read(head.data(), 24);
        // PNG numbers have their highest byte first: 0, 0, 3, 32 is 3 * 256 + 32 = 800. The casts
        // keep bytes above 127 from turning negative where char is signed.
        auto be = [&](int at) {
            return (std::uint8_t(head[at]) << 24) | (std::uint8_t(head[at + 1]) << 16) |
                   (std::uint8_t(head[at + 2]) << 8) | std::uint8_t(head[at + 3]);
        };
        // Skips the signature's first byte, which is not a letter. A file that is too short leaves
        // zeros in the buffer and fails here.
        ASSERT_EQ(head.substr(1, 3), "PNG");
        got[entry.path().filename().string()] = {int(be(16)), int(be(20))};
    }
    // Comparing whole maps also catches a missing image or an extra file.
    EXPECT_EQ(got, expected);
}

// A flag with no folder after it is no request for images: the window is shown and the end of
// input closes it as usual.
TEST(GuideProcess, SnapshotAsTheLastArgumentIsTheNormalRun) {
    SimDir sim;
    GuideProcess guide(sim, {"--snapshot"});
    guide.write(setupLine(oneCard()));
    guide.closeInput();
    EXPECT_TRUE(guide.rest().empty());
    EXPECT_EQ(guide.wait(), 0);
    EXPECT_EQ(sim.count("makeKeyAndOrderFront", "guide"), 1u);
}

}  // namespace
