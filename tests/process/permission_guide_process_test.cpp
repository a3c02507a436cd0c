// tessel from Keyloft.app with the guide beside it: the real guide on the same simulated
// machine folder, and a stand-in guide where a button press of the user is needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tessel_process.h"

namespace {

using namespace tessel_test;
using nlohmann::json;
namespace fs = std::filesystem;

const std::string kBundleTessel = std::string(TESSEL_BUNDLE) + "/Contents/MacOS/tessel";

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

// Waits for the next "permission-guide" event and answers its payload.
std::string next_news(EventStream& events) {
    auto event = events.next(30s);
    return event ? event->payload.get<std::string>() : "(none)";
}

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

// The user presses the guide's relaunch button (a stand-in guide does it at once): tessel
// starts again and then has the Input Monitoring grant.
TEST_F(PermissionGuideProcess, RelaunchRestartsTessel) {
    const fs::path bundle = fs::temp_directory_path() / ("bundle-" + std::to_string(::getpid()));
    const fs::path macos = bundle / "Keyloft.app" / "Contents" / "MacOS";
    fs::create_directories(macos);
    fs::copy_file(kBundleTessel, macos / "tessel");
    fs::copy_file(FAKE_GUIDE, macos / "tpwr-permission-guide");
    std::ofstream(macos / "script") << "read\nsay {\"event\":\"relaunch\"}\n"
                                       "say {\"event\":\"closed\",\"reason\":\"granted\"}\n";

    {
        TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                        Launch{.exe = (macos / "tessel").string(), .home = {}});
        ASSERT_TRUE(p.wait_started());
        const auto first_token = p.token();
        p.grant("inputMonitoring");
        ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
        ASSERT_TRUE(p.wait_started(30s)) << "a fresh start prints its settings URL again";
        EXPECT_NE(p.token(), first_token);
        EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"granted\"")
            << "the fresh start has the Input Monitoring grant";
    }
    fs::remove_all(bundle);
}

}  // namespace
