// The guide's machine folder as a screen and a mouse: mouse lines written there (by tessel's
// input lines, or by hand) act on the shown windows, the windows are drawn into screen/, and a
// System Settings pane opened by the guide comes up with a window.
#include <algorithm>
#include <filesystem>

#include "guide_fixture.h"
#include "tests/support/temp_dir.h"

using namespace guide_test;
namespace fs = std::filesystem;

namespace {

struct GuideScreen : ::testing::Test {
    tessel_test::TempDir dir;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    VirtualRunLoop loop{clock};
    std::unique_ptr<GuideMachine> machine;
    TimedSink events{*clock};
    FakeTextEngine text;
    Kit kit{text};
    std::unique_ptr<Guide> guide;

    void start(const std::string& earlier_mouse_lines = "") {
        dir.write("mouse.jsonl", earlier_mouse_lines);
        machine = GuideMachine::from_directory(dir.path().string());
        machine->attach_screen(loop, 200ms);
        guide = std::make_unique<Guide>(
            oneCard(), GuideServices{machine->platform(), loop, events, kit, [](int) {}});
        guide->show();
    }
    void mouse(const std::string& line) {
        std::ofstream(dir.path() / "mouse.jsonl", std::ios::app) << line << "\n";
        loop.advance(200ms);
    }
    std::string effects() const { return dir.read("effects.log"); }
    bool closed() const {
        auto names = events.names();
        return std::find(names.begin(), names.end(), "closed") != names.end();
    }
    // Looks at the mouse file until the guide has closed; the virtual time it took.
    std::chrono::milliseconds until_closed(std::chrono::milliseconds limit) {
        std::chrono::milliseconds waited{0};
        while (!closed() && waited < limit) {
            loop.advance(200ms);
            waited += 200ms;
        }
        return waited;
    }
};

TEST_F(GuideScreen, TheWindowIsDrawnAndItsPathToldOnce) {
    start();
    loop.advance(200ms);
    EXPECT_TRUE(fs::exists(dir.path() / "screen" / "guide.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "screen" / "strip.png")) << "the strip is not shown";
    loop.advance(1s);
    const std::string told = "guide: the permission guide's window is drawn to " +
                             (dir.path() / "screen" / "guide.png").string();
    EXPECT_EQ(effects().find(told), effects().rfind(told));
    ASSERT_NE(effects().find(told), std::string::npos);
}

TEST_F(GuideScreen, AClickOpensTheSettingsPaneWhichComesUpWithAWindow) {
    start(R"({"click":"允许"})"
          "\n");
    loop.advance(200ms);
    EXPECT_TRUE(machine->opened_urls().empty()) << "lines of an earlier process are not replayed";

    mouse(R"({"click":"允许"})");
    ASSERT_EQ(machine->opened_urls().size(), 1u);
    EXPECT_EQ(machine->running_applications("com.apple.systempreferences").size(), 1u);
    EXPECT_EQ(machine->frontmost_application()->bundle_id, "com.apple.systempreferences");
    EXPECT_TRUE(guide->settingsWindowFrame().has_value());
    loop.advance(1s);
    EXPECT_TRUE(fs::exists(dir.path() / "screen" / "strip.png"));

    mouse(R"({"drag":true})");
    EXPECT_EQ(machine->drags().size(), 1u);
    EXPECT_TRUE(fs::exists(dir.path() / "permissions" / "accessibility"));
    loop.advance(600ms);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"log", "granted", "allGranted"}));
}

TEST_F(GuideScreen, LinesOfTheWrongShapeAreReportedNotFollowed) {
    start();
    loop.advance(200ms);  // the window's first drawing is told
    const std::pair<std::string, std::string> cases[] = {
        {R"({"drag":1})", R"(the mouse cannot do {"drag":1})"},
        {R"({"click":5})", R"(the mouse cannot do {"click":5})"},
        {R"({"clickAt":[1]})", R"(the mouse cannot do {"clickAt":[1]})"},
        {"[]", "the mouse cannot do []"},
        {"not json", "the mouse cannot do not json"},
        {"{\"click\":\"\xff\"", "the mouse cannot do {\"click\":\"\uFFFD\""},
        {R"({"click":"没有"})",
         "no button 「没有」 (number 1) in the permission guide's window; it shows: 允许, "
         "以后再说"},
        {R"({"close":"yes"})", R"(the mouse cannot do {"close":"yes"})"},
        // A count that is no whole number an int holds is not taken for the first button.
        {R"({"click":"允许","nth":"2"})", R"(the mouse cannot do {"click":"允许","nth":"2"})"},
        {R"({"click":"允许","nth":2.0})", R"(the mouse cannot do {"click":"允许","nth":2.0})"},
        {R"({"click":"允许","nth":4294967298})",
         R"(the mouse cannot do {"click":"允许","nth":4294967298})"},
        {R"({"click":"允许","nth":null})", R"(the mouse cannot do {"click":"允许","nth":null})"},
        {" \r", ""},  // a blank line asks for nothing
    };
    for (const auto& [line, report] : cases) {
        std::size_t before = effects().size();
        mouse(line);
        EXPECT_EQ(effects().substr(before), report.empty() ? "" : "guide: " + report + "\n")
            << line;
    }
    EXPECT_TRUE(machine->drags().empty());
    EXPECT_TRUE(machine->opened_urls().empty());
    EXPECT_TRUE(machine->window(guide->window).visible);

    // Emptied by hand, the file is read from its new end.
    dir.write("mouse.jsonl", "");
    loop.advance(200ms);
    mouse(R"({"close":true})");
    EXPECT_FALSE(machine->window(guide->window).visible);
}

TEST_F(GuideScreen, AnUnfinishedLineIsBoundedAndTheLinesAfterItAreFollowed) {
    start();
    loop.advance(200ms);
    auto append = [&](const std::string& bytes) {
        std::ofstream(dir.path() / "mouse.jsonl", std::ios::app) << bytes;
        loop.advance(200ms);
    };
    // A line written in pieces over several looks is taken whole.
    append(R"({"cli)");
    append(R"(ck":"没)");
    append("有\"}\n");
    EXPECT_NE(effects().find("no button 「没有」"), std::string::npos);

    // One that outgrows the bound is reported once, as soon as it does, and left out; the
    // lines after its end are followed again.
    std::size_t before = effects().size();
    const std::string chunk(48 * 1024, 'x');
    append(R"({"close":true,"pad":")" + chunk);
    EXPECT_EQ(effects().substr(before), "");
    append(chunk);
    const std::string report =
        "guide: the mouse cannot do a line longer than 65536 bytes; it is left out\n";
    EXPECT_EQ(effects().substr(before), report);
    for (int i = 0; i < 5; ++i)
        append(chunk);
    append("\"}\n");
    EXPECT_EQ(effects().substr(before), report);
    EXPECT_TRUE(machine->window(guide->window).visible) << "the long line was not followed";
    mouse(R"({"close":true})");
    EXPECT_FALSE(machine->window(guide->window).visible);
}

// A flood costs the first few reports and a count, and a click written after it is followed
// once the flood is read, at a bounded amount read each look.
TEST_F(GuideScreen, AFloodOfLinesOfTheWrongShapeIsToldByItsFirstFewAndACount) {
    start();
    loop.advance(200ms);
    std::string flood = std::string(100 * 1024, 'y') + "\n" + R"({"drag":1})" + "\n[]\n";
    std::size_t lines = 3;
    std::string xs;
    for (int i = 0; i < 2048; ++i)
        xs += "x\n";
    while (flood.size() + xs.size() <= (16u << 20)) {
        flood += xs;
        lines += 2048;
    }
    const std::size_t before = effects().size();
    std::ofstream(dir.path() / "mouse.jsonl", std::ios::app) << flood << R"({"click":"以后再说"})"
                                                             << "\n";
    EXPECT_LE(until_closed(10s), 4s) << "a megabyte or more each look";
    EXPECT_TRUE(closed()) << "the click after the flood is done";
    const std::string told = effects().substr(before);
    ASSERT_LT(told.size(), 4096u) << "what the flood added to effects.log";
    EXPECT_EQ(told,
              "guide: the mouse cannot do a line longer than 65536 bytes; it is left out\n"
              "guide: the mouse cannot do {\"drag\":1}\n"
              "guide: the mouse cannot do []\n"
              "guide: the mouse cannot do x\n"
              "guide: the mouse cannot do x\n"
              "guide: click 「以后再说」\n"
              "guide: " +
                  std::to_string(lines - 5) +
                  " more lines of the wrong shape were left out without a report each\n");

    // The next flood is told afresh, and a line of the wrong shape is shown cut.
    const std::size_t second = effects().size();
    std::ofstream(dir.path() / "mouse.jsonl", std::ios::app) << std::string(60000, 'z') << "\n";
    loop.advance(200ms);
    const std::string cut = effects().substr(second);
    EXPECT_TRUE(cut.starts_with("guide: the mouse cannot do zzz")) << cut.substr(0, 100);
    EXPECT_LT(cut.size(), 2048u);
}

// A click written into a mouse file that took another's place is followed from its start.
TEST_F(GuideScreen, NoClickIsLostWhenTheMouseFileIsRemovedOrReplaced) {
    start();
    mouse(std::string(4096, ' '));  // a kept position far into the old file
    fs::remove(dir.path() / "mouse.jsonl");
    loop.advance(200ms);
    mouse(R"({"click":"没有"})");
    EXPECT_NE(effects().find("no button 「没有」"), std::string::npos) << "after removal";

    // The position kept in the old file lies inside this line.
    dir.write("mouse.jsonl.new", R"({"close":true,"pad":")" + std::string(64, 'x') + "\"}\n");
    fs::rename(dir.path() / "mouse.jsonl.new", dir.path() / "mouse.jsonl");
    loop.advance(200ms);
    EXPECT_FALSE(machine->window(guide->window).visible) << "after a longer file moved in";
    EXPECT_EQ(effects().find("the mouse cannot do"), std::string::npos) << effects();
}

}  // namespace
