// A key held down as another key when tessel ends is let go of, once, before the tap goes,
// however tessel ends: the tray's quit, a signal, or the permission guide's relaunch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "bundle_tessel.h"
#include "tessel_process.h"

namespace {

using namespace tessel_test;
using nlohmann::json;

constexpr const char* kAToB =
    R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})";

// Where the first effect containing `part` is, or -1.
long index_of(const std::vector<std::string>& lines, const std::string& part, long from = 0) {
    for (long i = from; i < static_cast<long>(lines.size()); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    return -1;
}

long count_of(const std::vector<std::string>& lines, const std::string& part) {
    long count = 0;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) ++count;
    return count;
}

// A way of ending tessel, and the status it then ends with (128 + a signal: killed by it).
struct Way {
    const char* what;
    std::function<void(TesselProcess&)> end;
    int status = 0;
};

// Both `first` and `second`, 0.5 ms apart: as the shell and the terminal send them when the
// terminal is closed, or a person presses Ctrl+C twice.
std::function<void(TesselProcess&)> two(int first, int second) {
    return [=](TesselProcess& p) {
        ::kill(p.pid(), first);
        std::this_thread::sleep_for(500us);
        ::kill(p.pid(), second);
    };
}

std::function<void(TesselProcess&)> one(int signal) {
    return [=](TesselProcess& p) { ::kill(p.pid(), signal); };
}

// The rule adds Command and Control, which nobody holds by hand: those are released too.
void hold_key_a(TesselProcess& p) {
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(p.ask(kAToCtrlCmdB).empty());
    ASSERT_TRUE(p.shows_log("[键盘监听] 已开始")) << "keys typed before the tap pass it by";
    EXPECT_TRUE(p.ask("down KeyA").empty());
    ASSERT_TRUE(p.shows_effect("rewrite KeyA down -> KeyB down [ctrl cmd]"));
}

void expect_released_once(const std::vector<std::string>& effects) {
    EXPECT_EQ(count_of(effects, "post KeyB up"), 1) << ::testing::PrintToString(effects);
    EXPECT_EQ(count_of(effects, "post MetaLeft release"), 1);
    EXPECT_EQ(count_of(effects, "post ControlLeft release"), 1);
}

void expect_released_once_by(const Way& way) {
    SCOPED_TRACE(way.what);
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    hold_key_a(p);
    way.end(p);
    EXPECT_EQ(p.wait_exit(), way.status);
    expect_released_once(p.effects());
}

TEST(HeldKeysProcess, AKeyHeldAsAnotherIsReleasedOnceWhenTesselEnds) {
    const Way ways[] = {
        {"tray quit", [](TesselProcess& p) { p.send_line("tray quit"); }},
        {"SIGTERM", one(SIGTERM)},
        {"SIGHUP: the terminal that started it was closed", one(SIGHUP)},
        {"SIGQUIT", one(SIGQUIT)},
        {"a signal during the quit",
         [](TesselProcess& p) {
             p.send_line("tray quit");
             ::kill(p.pid(), SIGINT);
         }},
    };
    for (const auto& way : ways)
        expect_released_once_by(way);
}

// However many signals come, however close together, the exit runs once to its end; a signal
// that ends a process by default without being an ending signal ends it as it would, after.
TEST(HeldKeysProcess, SignalsCloseTogetherOrOfAnyKindReleaseTheKeysFirst) {
    const Way ways[] = {
        {"SIGHUP twice", two(SIGHUP, SIGHUP)},
        {"Ctrl+C twice", two(SIGINT, SIGINT)},
        {"SIGTERM, then SIGHUP", two(SIGTERM, SIGHUP)},
        {"SIGUSR1", one(SIGUSR1), 128 + SIGUSR1},
        {"SIGALRM, then SIGTERM", two(SIGALRM, SIGTERM), 128 + SIGALRM},
    };
    for (const auto& way : ways)
        expect_released_once_by(way);
}

// Behind a reader that stopped reading (a pager paused on a page), the exit neither waits for
// the output nor loses the release: what cannot be written is given up.
TEST(HeldKeysProcess, AStalledReaderOfTheOutputHoldsUpNoRelease) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    hold_key_a(p);
    p.stop_reading_output();
    // Far more answer than a pipe holds.
    for (int i = 0; i < 400; ++i)
        p.send_line("help");
    ASSERT_TRUE(eventually([&] { return p.output_full(); }));
    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(20s), 0);
    expect_released_once(p.effects());
}

// Ctrl+Z lets go of the keys before tessel stops; continued, it holds none of them and goes on
// remapping.
TEST(HeldKeysProcess, CtrlZLetsGoOfTheKeysBeforeTheStop) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}}, {},
                    Launch{.exe = {}, .home = {}, .own_process_group = true});
    hold_key_a(p);
    ::kill(p.pid(), SIGTSTP);
    ASSERT_TRUE(eventually([&] { return process_state(p.pid()) == 'T'; }));
    expect_released_once(p.effects());
    ::kill(p.pid(), SIGCONT);
    EXPECT_TRUE(p.ask("up KeyA").empty());
    EXPECT_TRUE(p.ask("down KeyA").empty());
    ASSERT_TRUE(eventually(
        [&] { return count_of(p.effects(), "rewrite KeyA down -> KeyB down [ctrl cmd]") == 2; }));
    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(count_of(p.effects(), "post KeyB up"), 2) << "the second press, at the end";
}

// A signal's bit in one of the masks of /proc/<pid>/status ("SigIgn", "SigCgt").
bool in_signal_mask(pid_t pid, const std::string& mask, int signal) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(mask + ":"))
            return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Started under nohup, tessel was asked to outlive its terminal: SIGHUP stays ignored, while the
// other ending signals still end it through the normal exit.
TEST(HeldKeysProcess, StartedWithSighupIgnoredItKeepsIgnoringIt) {
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ::sigaction(SIGHUP, &before, nullptr);
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(in_signal_mask(p.pid(), "SigIgn", SIGHUP));
    for (int s : {SIGTERM, SIGINT, SIGQUIT})
        EXPECT_TRUE(in_signal_mask(p.pid(), "SigCgt", s)) << strsignal(s);
}

// The relaunched tessel never saw the press: the old one releases it before it starts again.
TEST(HeldKeysProcess, AKeyHeldAsAnotherIsReleasedBeforeTheGuidesRelaunch) {
    ::setenv("FONTCONFIG_FILE", GUIDE_FONTS_CONF, 1);
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                    Launch{.exe = kBundleTessel, .home = {}});
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(p.ask(kAToB).empty());
    ASSERT_EQ(p.command("permission_guide_autostart", "{}").body, "\"opened\"");
    ASSERT_TRUE(p.journal_shows(R"("op":"makeKeyAndOrderFront")"));
    p.grant("inputMonitoring");
    ASSERT_TRUE(p.journal_shows(R"("op":"activate")", 2));
    ASSERT_TRUE(p.shows_log("[键盘监听] 已开始"));
    EXPECT_TRUE(p.ask("down KeyA").empty());
    ASSERT_TRUE(p.shows_effect("rewrite KeyA down -> KeyB down"));

    const auto token = p.token();
    p.send_line("guide click 重新打开Keyloft");
    ASSERT_TRUE(p.wait_started(std::chrono::seconds(60))) << "a fresh start prints its URL";
    EXPECT_NE(p.token(), token);
    // The old tessel wrote its effects before it started again; the fresh one never saw the
    // press and has nothing to release.
    const auto effects = p.effects();
    EXPECT_EQ(count_of(effects, "post KeyB up"), 1) << ::testing::PrintToString(effects);
    EXPECT_GT(index_of(effects, "post KeyB up"), index_of(effects, "guide: click"));
    EXPECT_EQ(p.stderr_text().find("Sanitizer"), std::string::npos) << p.stderr_text();
}

}  // namespace
