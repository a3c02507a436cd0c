// tessel from Keyloft.app with the guide beside it: the real guide on the same simulated
// machine folder, and a stand-in guide where a button press of the user is needed.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "bundle_tessel.h"
#include "tessel_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tessel_test;
using nlohmann::json;
namespace fs = std::filesystem;

json guide_state(const TesselProcess& p) {
    std::ifstream in(p.app_dir() / "permission_guide.json");
    return json::parse(in, nullptr, false);
}

// Waits until the guide's window is on screen, so that a grant made afterwards is one the
// guide sees happen (a grant made before is simply found done).
bool wait_guide_shown(const TesselProcess& p) {
    return p.journal_shows(R"("op":"makeKeyAndOrderFront")");
}

// The guide measures its text with the tests' fixed font setup, so that it starts at once
// instead of building a font cache in the temporary HOME.
class PermissionGuideProcess : public ::testing::Test {
  protected:
    PermissionGuideProcess() { ::setenv("FONTCONFIG_FILE", GUIDE_FONTS_CONF, 1); }
};

TEST_F(PermissionGuideProcess, TheBundlesTutorialsAreTheResourceFolder) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}}, {},
                    Launch{.exe = kBundleTessel, .home = {}});
    ASSERT_TRUE(p.wait_started());
    auto answer = p.command("tutorial_dir", "{}");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json::parse(answer.body),
              (fs::path(TESSEL_BUNDLE) / "Contents" / "Resources" / "tutorials").string());
}

TEST_F(PermissionGuideProcess, AGrantInSystemSettingsTurnsIntoGrantedForEveryWindow) {
    TesselProcess p({}, json{{"trusted", false}, {"inputMonitoring", true}}, {},
                    Launch{.exe = kBundleTessel, .home = {}});
    ASSERT_TRUE(p.wait_started());
    EventStream events(p, "main", {"permission-guide"});
    ASSERT_TRUE(events.connected());

    auto opened = p.command("permission_guide_autostart", "{}");
    EXPECT_EQ(opened.status, 200);
    EXPECT_EQ(opened.body, "\"opened\"");
    EXPECT_EQ(guide_state(p), json::parse(R"({"seen":["accessibility","inputMonitoring"],
                                               "granted":["inputMonitoring"]})"));
    EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"") << "focus only";

    ASSERT_TRUE(wait_guide_shown(p));
    p.grant("accessibility");
    EXPECT_EQ(next_news(events), "granted");
    // The guide closes itself once all is done; its end reaches the pages too.
    EXPECT_EQ(next_news(events), "closed");
    EXPECT_EQ(guide_state(p)["granted"], json::parse(R"(["accessibility","inputMonitoring"])"));
    EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"granted\"");
}

TEST_F(PermissionGuideProcess, AnInputMonitoringGrantAsksForTheRelaunchStep) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                    Launch{.exe = kBundleTessel, .home = {}});
    ASSERT_TRUE(p.wait_started());
    EventStream events(p, "main", {"permission-guide"});
    ASSERT_EQ(p.command("permission_guide_autostart", "{}").body, "\"opened\"");
    EXPECT_EQ(p.command("permission_guide_autostart", "{}").body, "\"skipped\"")
        << "offered before and never granted";

    ASSERT_TRUE(wait_guide_shown(p));
    p.grant("inputMonitoring");
    // tessel still lacks the grant until it starts again, so the guide is asked for the
    // relaunch step and stays; granted is recorded all the same.
    auto granted_input = [](const TesselProcess& p) {
        return guide_state(p)["granted"] == json::parse(R"(["accessibility","inputMonitoring"])");
    };
    for (int i = 0; i < 600 && !granted_input(p); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(granted_input(p));
    // The relaunch command brings the guide to the front a second time.
    EXPECT_TRUE(p.journal_shows(R"("op":"activate")", 2));
    EXPECT_FALSE(events.next(1s).has_value()) << "no news while this process lacks the grant";
}

// A copy of the bundle's tessel with the stand-in guide beside it, playing `script`.
class StandInBundle {
  public:
    explicit StandInBundle(const std::string& script) {
        fs::create_directories(macos_);
        fs::copy_file(kBundleTessel, tessel());
        fs::copy_file(FAKE_GUIDE, macos_ / "tpwr-permission-guide");
        std::ofstream(macos_ / "script") << script;
    }
    std::string tessel() const { return (macos_ / "tessel").string(); }
    // The process id the stand-in guide wrote at its start, once it did.
    pid_t guide_pid() const {
        for (int i = 0; i < 2000; ++i, std::this_thread::sleep_for(10ms))
            if (auto text = read_file(macos_ / "pid"); !text.empty()) return std::stoi(text);
        return -1;
    }

  private:
    TempDir dir_{"guide-bundle"};
    fs::path macos_ = dir_.path() / "Keyloft.app" / "Contents" / "MacOS";
};

bool running(pid_t pid) {
    const auto state = process_state(pid);
    return state && *state != 'Z';
}

// Whether the process ends, waiting generously for it.
bool ends(pid_t pid) {
    for (int i = 0; i < 1000 && running(pid); ++i)
        std::this_thread::sleep_for(10ms);
    return !running(pid);
}

// Children of `parent` that ended and were never reaped.
int zombie_children(pid_t parent) {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        const auto name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state == 'Z') ++zombies;
    }
    return zombies;
}

// The user presses the guide's relaunch button (a stand-in guide does it at once): tessel
// answers the command it took, starts again, and has waited for every guide it started, so
// no ended child is left behind; a grant made before the last relaunch is there after it.
TEST_F(PermissionGuideProcess, RelaunchRestartsTessel) {
    StandInBundle bundle(
        "read\nsay {\"event\":\"relaunch\"}\n"
        "say {\"event\":\"closed\",\"reason\":\"granted\"}\n");
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                    Launch{.exe = bundle.tessel(), .home = {}});
    ASSERT_TRUE(p.wait_started());
    for (int relaunch = 1; relaunch <= 5; ++relaunch) {
        SCOPED_TRACE(relaunch);
        const auto token = p.token();
        if (relaunch == 5) p.grant("inputMonitoring");
        ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
        ASSERT_TRUE(p.wait_started(30s)) << "a fresh start prints its settings URL again";
        ASSERT_NE(p.token(), token);
    }
    EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"granted\"")
        << "the fresh start has the Input Monitoring grant";
    EXPECT_TRUE(ends(bundle.guide_pid()));
    EXPECT_EQ(zombie_children(p.pid()), 0);
}

// A guide that ignores the end of its input still ends with tessel, however tessel is asked
// to end.
TEST_F(PermissionGuideProcess, NoGuideOutlivesTessel) {
    const std::function<void(TesselProcess&)> ways_to_end[] = {
        [](TesselProcess& p) { p.send_line("tray quit"); },
        [](TesselProcess& p) { ::kill(p.pid(), SIGTERM); },
        [](TesselProcess& p) { ::kill(p.pid(), SIGINT); },
    };
    for (const auto& end : ways_to_end) {
        StandInBundle bundle("read\nhang\n");
        TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                        Launch{.exe = bundle.tessel(), .home = {}});
        ASSERT_TRUE(p.wait_started());
        ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
        const pid_t guide = bundle.guide_pid();
        ASSERT_TRUE(running(guide));
        end(p);
        EXPECT_EQ(p.wait_exit(), 0);
        EXPECT_TRUE(ends(guide));
        if (running(guide)) ::kill(guide, SIGKILL);
    }
}

}  // namespace
