// A key held down as another key when tessel ends is let go of, once, before the tap goes,
// however tessel ends: the tray's quit, a signal, or the permission guide's relaunch.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "bundle_tessel.h"
#include "tessel_process.h"

namespace {

using namespace tessel_test;
using nlohmann::json;

constexpr const char* kAToB =
    R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})";
constexpr const char* kAToCtrlCmdB =
    R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","toMods":["cmd","ctrl"],"on":true}]})";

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

TEST(HeldKeysProcess, AKeyHeldAsAnotherIsReleasedOnceWhenTesselEnds) {
    const struct {
        const char* what;
        std::function<void(TesselProcess&)> end;
    } ways[] = {
        {"tray quit", [](TesselProcess& p) { p.send_line("tray quit"); }},
        {"SIGTERM", [](TesselProcess& p) { ::kill(p.pid(), SIGTERM); }},
        {"SIGHUP: the terminal that started it was closed",
         [](TesselProcess& p) { ::kill(p.pid(), SIGHUP); }},
        {"SIGQUIT", [](TesselProcess& p) { ::kill(p.pid(), SIGQUIT); }},
        {"a signal during the quit",
         [](TesselProcess& p) {
             p.send_line("tray quit");
             ::kill(p.pid(), SIGINT);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
        ASSERT_TRUE(p.wait_started());
        EXPECT_TRUE(p.ask(kAToCtrlCmdB).empty());
        ASSERT_TRUE(p.shows_log("[键盘监听] 已开始")) << "keys typed before the tap pass it by";
        EXPECT_TRUE(p.ask("down KeyA").empty());
        ASSERT_TRUE(p.shows_effect("rewrite KeyA down -> KeyB down [ctrl cmd]"));
        way.end(p);
        EXPECT_EQ(p.wait_exit(), 0);
        // The key, then the modifiers its rewrite added, which nobody holds by hand.
        const auto effects = p.effects();
        EXPECT_EQ(count_of(effects, "post KeyB up"), 1) << ::testing::PrintToString(effects);
        EXPECT_EQ(count_of(effects, "post MetaLeft release"), 1);
        EXPECT_EQ(count_of(effects, "post ControlLeft release"), 1);
    }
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
