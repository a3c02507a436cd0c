// What a person at the terminal gets from the running tessel: how to reach the settings
// window and drive the machine, the address of the cheat sheet's page when it is shown, and
// the permission guide's window drawn into the machine folder and used with input lines.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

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

// Lines written in one go take effect one after the other: a key line is judged by the
// application the `front` line before it brought forward, in every round. The program learns
// the front application from the workspace's notices, or without them from its poll loop.
TEST(TerminalProcess, LinesWrittenTogetherTakeEffectInOrder) {
    const std::string round =
        "front com.apple.Safari\ntap F1\nfront com.apple.TextEdit\ntap F1\n"
        "front com.apple.Safari\ntap F1";
    const std::vector<std::string> one_round{
        "pass F1 down [fn]",
        "pass F1 up [fn]",
        "rewrite F1 down [fn] -> F2 down [fn]",
        "rewrite F1 up [fn] -> F2 up [fn]",
        "pass F1 down [fn]",
        "pass F1 up [fn]",
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), one_round.begin(), one_round.end());

    for (bool observer : {true, false}) {
        TesselProcess p({},
                        json{{"trusted", true}, {"inputMonitoring", true}, {"observer", observer}});
        ASSERT_TRUE(p.wait_started());
        EXPECT_TRUE(p.ask(R"(settings {"mine":[{"from":"F1","kind":"key","to":"F2",)"
                          R"("scope":"some","apps":["com.apple.TextEdit"],"on":true}]})")
                        .empty());
        p.send_line(round + "\n" + round + "\n" + round);
        EXPECT_EQ(p.ask("echo applied"), std::vector<std::string>{">  applied"});

        std::vector<std::string> seen;
        eventually([&] {
            seen.clear();
            for (const auto& line : p.effects())
                if (line.find(" F1 ") != std::string::npos) seen.push_back(line);
            return seen.size() >= expected.size();
        });
        EXPECT_EQ(seen, expected) << (observer ? "with" : "without") << " the workspace's notices";
    }
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.find(part) != std::string::npos;
    }));
}

// Without Accessibility no event tap exists, and keys reach the applications as they are typed,
// as on a Mac: none waits to come through the tap made once the permission is granted, under
// the settings of that moment, and none is kept.
TEST(TerminalProcess, KeysTypedWithoutATapReachTheApplicationsAtOnceAndNeverLater) {
    TesselProcess p({}, json{{"trusted", false}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    EXPECT_TRUE(
        p.ask(R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})").empty());
    EXPECT_TRUE(p.ask("tap KeyA").empty());
    EXPECT_TRUE(p.shows_effect("direct KeyA down"));

    const long before_kb = p.rss_kb();
    std::string typing = "down KeyA\n";
    for (int i = 0; i < 300; ++i)
        typing += "repeat KeyA 1000\n";
    EXPECT_TRUE(p.ask(typing + "up KeyA").empty());
    const long growth_kb = p.rss_kb() - before_kb;
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine: the resident size is not the
    // program's own there.
    EXPECT_LT(growth_kb, 16 * 1024) << "300,000 repeats are not kept";
#endif
    std::cout << "[ figures  ] growth while typing 300,000 repeats: " << growth_kb << " kB\n";

    EXPECT_TRUE(
        p.ask(R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyZ","on":true}]})").empty());
    EXPECT_TRUE(p.ask("trusted on").empty());
    ASSERT_TRUE(p.shows_log("[键盘监听] 已开始"));
    EXPECT_TRUE(p.ask("tap KeyA").empty());
    ASSERT_TRUE(p.shows_effect("rewrite KeyA up -> KeyZ up"));
    const auto effects = p.effects();
    EXPECT_EQ(count_containing(effects, "direct KeyA "), 300'004u);
    EXPECT_EQ(count_containing(effects, "rewrite KeyA "), 2u) << "only the key typed with the tap";
}

// Standard input is read in bounded pieces: a line longer than the bound is refused without
// being kept, and the line after it is read as usual.
TEST(TerminalProcess, ALineLongerThanTheBoundIsRefusedAndTheNextOneRead) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    const std::string refused = "? a line longer than 1048576 bytes is not applied";
    EXPECT_EQ(p.ask("echo " + std::string((1u << 20) - 5, 'a')),
              std::vector<std::string>{">  " + std::string((1u << 20) - 5, 'a')})
        << "a line of the bound itself is still read";
    EXPECT_EQ(p.ask("echo " + std::string(1u << 20, 'a')), std::vector<std::string>{refused});
    EXPECT_EQ(p.ask("tap " + std::string(8u << 20, 'K')), std::vector<std::string>{refused});
    EXPECT_EQ(p.ask("echo still here"), std::vector<std::string>{">  still here"});
}

// Some parents hand their pipe over non-blocking: input that has not come yet is waited for,
// not taken for the end of it.
TEST(TerminalProcess, ANonBlockingInputIsWaitedFor) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}}, {},
                    Launch{.exe = {}, .home = {}, .non_blocking_input = true});
    ASSERT_TRUE(p.wait_started());
    // The reader meets an empty pipe first.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(p.ask("echo waited for"), std::vector<std::string>{">  waited for"});
}

// An ask that ran out of patience fails, and its answer, when it comes late, is not taken for
// the next ask's.
TEST(TerminalProcess, ALateAnswerIsNoAnswerToTheNextAsk) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    p.send_line("1s");
    EXPECT_NONFATAL_FAILURE(p.ask("help", 10ms), "no end to the answer of `help`");
    EXPECT_EQ(p.ask("echo next"), std::vector<std::string>{">  next"});
}

// Lines written together with `tray quit` are left unread for whoever reads the input next,
// and the program ends cleanly (the process tests run under the sanitizers too).
TEST(TerminalProcess, LinesAfterTrayQuitAreLeftForTheNextReader) {
    for (bool observer : {true, false}) {
        TesselProcess p({},
                        json{{"trusted", true}, {"inputMonitoring", true}, {"observer", observer}});
        ASSERT_TRUE(p.wait_started());
        const std::string after =
            "front com.apple.Safari\ntap KeyA\nfront com.apple.TextEdit\n"
            R"(settings {"scenes":{"caps":true}})"
            "\n1s\necho after";
        p.send_line("tray quit\n" + after);
        EXPECT_EQ(p.wait_exit(), 0);
        EXPECT_EQ(p.unread_input(), after + "\n");
        EXPECT_EQ(p.stderr_text().find("Sanitizer"), std::string::npos) << p.stderr_text();
        EXPECT_EQ(p.stderr_text().find("runtime error"), std::string::npos) << p.stderr_text();
    }
}

// `settings-file` reads regular files through the bounded reader: a device or a folder is
// refused at once and the next line is read; a relative path starts from the program's working
// folder, an absolute one is taken as it stands.
TEST(TerminalProcess, SettingsFileReadsOnlyRegularFilesAndTakesAbsolutePathsAsTheyStand) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    const std::string zero = fs::relative("/dev/zero", fs::current_path()).string();
    const struct {
        std::string path;
        std::string answer;
    } kRefused[] = {
        {zero, "? settings-file " + zero + ": not a regular file"},
        {"/dev/zero", "? settings-file /dev/zero: not a regular file"},
        {"/tmp", "? settings-file /tmp: not a regular file"},
        {(p.sim_dir() / "none.json").string(),
         "? settings-file " + (p.sim_dir() / "none.json").string() + ": no such file"},
    };
    for (const auto& c : kRefused)
        EXPECT_EQ(p.ask("settings-file " + c.path), std::vector<std::string>{c.answer}) << c.path;

    const fs::path file = p.sim_dir() / "caps.json";
    std::ofstream(file) << R"({"scenes":{"caps":true}})";
    EXPECT_TRUE(p.ask("settings-file " + file.string()).empty());
    EXPECT_TRUE(p.shows_effect("30064771129")) << "Caps Lock is mapped below the tap";
}

// A settings line whose save fails says so, as the settings window's save would; nothing of it
// is applied.
TEST(TerminalProcess, ASettingsLineThatCannotBeSavedIsAnswered) {
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", true}});
    ASSERT_TRUE(p.wait_started());
    // A folder in the settings file's place that the new file cannot replace.
    fs::create_directories(p.home() /
                           "Library/Application Support/com.brindle.tessel/config.json/x");
    auto answer = p.ask(R"(settings {"scenes":{"caps":true}})");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(answer[0].starts_with("? ")) << answer[0];
    EXPECT_EQ(p.ask("echo applied"), std::vector<std::string>{">  applied"});
    for (const auto& line : p.effects())
        EXPECT_EQ(line.find("30064771129"), std::string::npos) << "Caps Lock is left as it was";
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

// The mouse over the guide's windows needs a guide: without one every guide line is answered
// instead of being written for nobody to read.
constexpr const char* kGuideLines[] = {"guide click 允许", "guide click 10 20", "guide drag",
                                       "guide close"};

std::vector<std::string> answers_to_guide_lines(TesselProcess& p) {
    std::vector<std::string> answers;
    for (const char* line : kGuideLines)
        for (const auto& answer : p.ask(line))
            answers.push_back(std::string(line) + ": " + answer);
    return answers;
}

std::vector<std::string> no_guide_answers() {
    std::vector<std::string> answers;
    for (const char* line : kGuideLines)
        answers.push_back(std::string(line) + ": ? guide: no permission guide is open");
    return answers;
}

TEST_F(GuideByHand, LaterClosesTheGuide) {
    ASSERT_TRUE(p.wait_started());
    EXPECT_EQ(answers_to_guide_lines(p), no_guide_answers()) << "before the guide opens";
    EventStream events(p, "main", {"permission-guide"});
    ASSERT_EQ(p.command("open_permission_guide", "{}").body, "\"opened\"");
    ASSERT_TRUE(p.shows_effect("guide: the permission guide's window is drawn to"));
    EXPECT_TRUE(p.ask("guide click 以后再说").empty());
    EXPECT_EQ(next_news(events), "closed");
    EXPECT_FALSE(fs::exists(p.sim_dir() / "permissions" / "accessibility"));
    EXPECT_TRUE(eventually([&] { return answers_to_guide_lines(p) == no_guide_answers(); }))
        << "once the guide has gone";
}

// Lines written together with the guide's relaunch button are all answered: the line being
// applied when tessel starts again is cut short, and the fresh start reads the rest.
TEST(TerminalRelaunch, EveryLineWrittenWithTheRelaunchIsAnswered) {
    ::setenv("FONTCONFIG_FILE", GUIDE_FONTS_CONF, 1);
    TesselProcess p({}, json{{"trusted", true}, {"inputMonitoring", false}}, {},
                    Launch{.exe = kBundleTessel, .home = {}, .non_blocking_input = false});
    ASSERT_TRUE(p.wait_started());
    ASSERT_EQ(p.command("permission_guide_autostart", "{}").body, "\"opened\"");
    ASSERT_TRUE(p.journal_shows(R"("op":"makeKeyAndOrderFront")"));
    p.grant("inputMonitoring");
    // The guide asks for the relaunch step: it comes to the front a second time.
    ASSERT_TRUE(p.journal_shows(R"("op":"activate")", 2));

    std::string lines = "guide click 重新打开Keyloft\n2s";
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i) {
        lines += "\necho " + std::to_string(i);
        expected.push_back(">  " + std::to_string(i));
    }
    const auto token = p.token();
    p.send_line(lines);
    ASSERT_TRUE(p.wait_started(30s)) << "a fresh start prints its settings URL again";
    EXPECT_NE(p.token(), token);
    std::vector<std::string> answers;
    while (answers.size() < expected.size()) {
        auto answer = p.wait_line([](const std::string& l) { return l.starts_with("> "); });
        if (!answer) break;
        answers.push_back(*answer);
    }
    EXPECT_EQ(answers, expected);
}

}  // namespace
