// tessel from Keyloft.app with the guide beside it: the real guide on the same simulated
// machine folder, and a stand-in guide where a button press of the user is needed.
#include <gtest/gtest.h>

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

void grant(const TesselProcess& p, const std::string& kind) {
    // Written aside and moved in, so neither program sees half a state.
    std::ofstream(p.sim_dir() / "permissions" / (kind + ".new")) << "";
    fs::rename(p.sim_dir() / "permissions" / (kind + ".new"), p.sim_dir() / "permissions" / kind);
}

// Waits until the guide's window is on screen (its machine journal says so), so that a grant
// made afterwards is one the guide sees happen.
bool wait_guide_shown(const TesselProcess& p) {
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(50ms)) {
        std::ifstream in(p.sim_dir() / "journal.jsonl");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(R"("role":"guide")") != std::string::npos) return true;
    }
    return false;
}

// Waits for the next "permission-guide" event and answers its payload.
std::string next_news(EventStream& events) {
    auto event = events.next(30s);
    return event ? event->payload.get<std::string>() : "(none)";
}

TEST(PermissionGuideProcess, AGrantInSystemSettingsTurnsIntoGrantedForEveryWindow) {
    TesselProcess p({}, json{{"trusted", false}, {"inputMonitoring", true}}, {}, kBundleTessel);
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
    grant(p, "accessibility");
    EXPECT_EQ(next_news(events), "granted");
    // The guide closes itself once all is done; its end reaches the pages too.
    EXPECT_EQ(next_news(events), "closed");
    EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"granted\"");
}

// The user presses the guide's relaunch button (a stand-in guide does it at once): tessel
// starts again and then has the Input Monitoring grant.
TEST(PermissionGuideProcess, RelaunchRestartsTessel) {
    const fs::path bundle = fs::temp_directory_path() / ("bundle-" + std::to_string(::getpid()));
    const fs::path macos = bundle / "Keyloft.app" / "Contents" / "MacOS";
    fs::create_directories(macos);
    fs::copy_file(kBundleTessel, macos / "tessel");
    fs::copy_file(FAKE_GUIDE, macos / "tpwr-permission-guide");
    std::ofstream(macos / "script") << "read\nsay {\"event\":\"relaunch\"}\n"
                                       "say {\"event\":\"closed\",\"reason\":\"granted\"}\n";

    {
        TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                        (macos / "tessel").string());
        ASSERT_TRUE(p.wait_started());
        const auto first_token = p.token();
        grant(p, "inputMonitoring");
        ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
        ASSERT_TRUE(p.wait_started(30s)) << "a fresh start prints its settings URL again";
        EXPECT_NE(p.token(), first_token);
        EXPECT_EQ(p.command("open_permission_guide", "{}").body, "\"granted\"")
            << "the fresh start has the Input Monitoring grant";
    }
    fs::remove_all(bundle);
}

}  // namespace
