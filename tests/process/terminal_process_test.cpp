// What a person at the terminal gets from the running tessel: how to reach the settings
// window and drive the machine, the address of the cheat sheet's page when it is shown, and
// the permission guide's window drawn into the machine folder and used with input lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bundle_tessel.h"
#include "tessel_process.h"

namespace {

using namespace tessel_test;
using nlohmann::json;
namespace fs = std::filesystem;

std::optional<std::string> next_line(TesselProcess& p) {
    return p.wait_line([](const std::string&) { return true; });
}

TEST(TerminalProcess, SaysWhereTheWindowsAreAndHowToDriveTheMachine) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    EXPECT_EQ(
        next_line(p),
        "Open the http://127.0.0.1 address above in a browser: it is Keyloft's settings window.");
    EXPECT_EQ(next_line(p),
              "Lines typed here drive the simulated Mac: `help` lists them, docs/keysim.md "
              "explains them.");
    EXPECT_EQ(next_line(p), "Stop with Ctrl+C, or `tray quit`.");

    EXPECT_TRUE(p.ask(R"(settings {"cheatPop":true})").empty());
    p.send_line("tap MetaLeft");
    p.send_line("tap MetaLeft");
    auto shown = p.wait_line([](const std::string& l) {
        return l.starts_with("The shortcut cheat sheet is shown (window \"cheat\")");
    });
    ASSERT_TRUE(shown);
    const std::string address =
        "http://127.0.0.1:" + std::to_string(p.port()) + "/cheat.html?token=" + p.token();
    EXPECT_TRUE(shown->ends_with("open its page in a browser: " + address)) << *shown;
    auto page = p.get("/cheat.html");
    EXPECT_EQ(page.status, 200);
}

// The guide measures its text with the tests' fixed font setup, so that it starts at once
// instead of building a font cache in the temporary HOME.
class GuideByHand : public ::testing::Test {
  protected:
    GuideByHand() { ::setenv("FONTCONFIG_FILE", GUIDE_FONTS_CONF, 1); }

    TesselProcess p{{},
                    json{{"trusted", false}, {"inputMonitoring", true}},
                    {},
                    Launch{.exe = kBundleTessel, .home = {}}};
};

// The width of a PNG image from its header; 0 for anything else.
std::uint32_t png_width(const fs::path& file) {
    std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return 0;
    std::uint32_t width = 0;
    for (int i = 16; i < 20; ++i)
        width = width << 8 | static_cast<unsigned char>(bytes[i]);
    return width;
}

TEST_F(GuideByHand, TheWindowIsDrawnAndThePermissionIsGrantedWithClicksAndTheDrag) {
    ASSERT_TRUE(p.wait_started());
    EventStream events(p, "main", {"permission-guide"});
    ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");

    const fs::path image = p.sim_dir() / "screen" / "guide.png";
    ASSERT_TRUE(
        p.shows_effect("guide: the permission guide's window is drawn to " + image.string()));
    EXPECT_TRUE(eventually([&] { return png_width(image) == 800; }))
        << "400 points at two pixels a point";

    EXPECT_TRUE(p.ask("guide click 开始设置").empty());
    EXPECT_TRUE(
        p.shows_effect("guide: no button 「开始设置」 (number 1) in the permission "
                       "guide's window; it shows: 允许, 以后再说"))
        << "one card: no start button";
    EXPECT_EQ(p.ask("guide wave"),
              std::vector<std::string>{"? guide click <title> [n] | guide click <x> <y> | "
                                       "guide drag | guide close"});

    EXPECT_TRUE(p.ask("guide click 允许").empty());
    EXPECT_TRUE(p.journal_shows(
        R"("op":"openURL","url":"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")"));
    // System Settings comes up with its window, and the strip is laid over it.
    ASSERT_TRUE(p.journal_shows(R"("op":"orderFront","role":"strip")"));
    EXPECT_TRUE(eventually([&] { return png_width(p.sim_dir() / "screen" / "strip.png") > 0; }))
        << "the strip is drawn too";

    EXPECT_TRUE(p.ask("guide drag").empty());
    EXPECT_TRUE(p.journal_shows(R"("op":"drag")"));
    EXPECT_TRUE(
        p.shows_effect("guide: Keyloft dropped into System Settings' list: "
                       "accessibility granted"));
    EXPECT_TRUE(fs::exists(p.sim_dir() / "permissions" / "accessibility"));
    EXPECT_EQ(next_news(events), "granted");
    EXPECT_EQ(next_news(events), "closed");
}

TEST_F(GuideByHand, LaterClosesTheGuide) {
    ASSERT_TRUE(p.wait_started());
    EventStream events(p, "main", {"permission-guide"});
    ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
    ASSERT_TRUE(p.shows_effect("guide: the permission guide's window is drawn to"));
    EXPECT_TRUE(p.ask("guide click 以后再说").empty());
    EXPECT_EQ(next_news(events), "closed");
    EXPECT_FALSE(fs::exists(p.sim_dir() / "permissions" / "accessibility"));
}

}  // namespace
