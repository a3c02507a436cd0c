// The desktop-pinning commands of both flavours on a simulated machine; the development
// build's questions to the main thread are answered by a running event loop.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "lib/dev_window_space_commands.h"

namespace tessel_lib {
namespace {

using testing::ElementsAre;

// Relative to HOME. The development fixture below is checked against this same path, so both
// flavours share one stored choice.
const std::string kFile = "Library/Application Support/com.brindle.tessel/dev_window_space.json";

struct DevFixture : test::AppFixture {
    DevFixture() : AppFixture({}, /*is_dev=*/true) {}

    // Runs `body` on another thread while this thread serves the main-thread queue; the
    // loop ends with it (once per test: an ended loop takes no more closures).
    void on_worker(const std::function<void()>& body) {
        auto& loop = shell->main_thread();
        std::thread worker;
        // The worker is started from the closure handed to run, on the thread that serves the
        // queue. Calling body here directly would block that thread while it waited for an answer
        // only it can give.
        loop.run([&] {
            worker = std::thread([&] {
                body();
                // Called once body has returned. Without it run would go on serving the queue and
                // the test would hang.
                loop.exit(0);
            });
        });
        // The thread refers to body, loop and this by reference, so it must end before this frame
        // does. Destroying a joinable std::thread would also terminate the program.
        worker.join();
    }
};

TEST(ReleaseDesktopPinning, AnswersFromTheFileAndRefusesTheRest) {
    test::AppFixture f;
    EXPECT_EQ(get_dev_window_space(*f.app).value(),
              R"({"supported":false,"selected":null,"options":[]})");
    f.home.write(kFile, R"({"space_uuid":" u "})");
    EXPECT_EQ(get_dev_window_space(*f.app).value(),
              R"({"supported":false,"selected":" u ","options":[]})");
    // A desktop to pin and an empty choice are refused alike, so a release build cannot clear the
    // setting either.
    for (auto uuid : {std::optional<std::string>("x"), std::optional<std::string>()})
        EXPECT_EQ(set_dev_window_space(*f.app, uuid).error(), "只有开发版能设置固定桌面");
    EXPECT_EQ(identify_displays(*f.app, {}, {}).error(), "只有开发版能识别屏幕");
    EXPECT_EQ(f.home.read(kFile), R"({"space_uuid":" u "})");  // a release build never writes
}

TEST(DevDesktopPinning, ListsTheDesktopsWithTheWindowsPlaceAndStoresTheChoice) {
    DevFixture f;
    f.displays.set_displays(
        {{1, "AAAA", {0, 0, 1512, 982}, 2, "内建视网膜显示器", true, {{1, "M-1"}, {2, "M-2"}}},
         {9, "BBBB", {1512, 0, 1920, 1080}, 2, "DELL", false, {{5, "S-1"}}}});
    // Desktop 2 is M-2, the second desktop of the first screen, so options[1] is the one marked
    // window_here below.
    f.displays.set_window_spaces(101, {2});
    ASSERT_TRUE(f.shell->create_window(*test::test_context().window(kMainWindowLabel)));

    // Storing needs no answer from the main thread, so it is called without the loop, which can
    // run only once per test.
    ASSERT_EQ(set_dev_window_space(*f.app, std::string("S-1")).value(), "null");
    EXPECT_EQ(f.home.read(kFile), R"({"space_uuid":"S-1"})");

    // Starts as an error, so a body that never ran fails the assertion instead of passing on an
    // empty answer.
    CommandAnswer state = tessel_platform::error("not run");
    f.on_worker([&] { state = get_dev_window_space(*f.app); });
    ASSERT_TRUE(state) << state.error();
    auto value = nlohmann::json::parse(*state);
    EXPECT_EQ(value["supported"], true);
    EXPECT_EQ(value["selected"], "S-1");
    ASSERT_EQ(value["options"].size(), 3u);
    EXPECT_EQ(value["options"][1]["window_here"], true);
    EXPECT_EQ(value["options"][1]["screen_name"], "内建视网膜显示器");
    EXPECT_EQ(value["options"][2]["screen_number"], 2);
    // S-1 is third in the list but first on its own screen: desktop numbers start again at 1 on
    // each screen.
    EXPECT_EQ(value["options"][2]["desktop_number"], 1);

    ASSERT_EQ(set_dev_window_space(*f.app, std::nullopt).value(), "null");
    // Clearing the choice keeps the file and writes null into it.
    EXPECT_EQ(f.home.read(kFile), R"({"space_uuid":null})");
}

TEST(DevDesktopPinning, WithoutAMainWindowNothingIsHereAndNamesStillCome) {
    DevFixture f;
    CommandAnswer state = tessel_platform::error("not run");
    f.on_worker([&] { state = get_dev_window_space(*f.app); });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, R"({"supported":true,"selected":null,"options":[{"space_uuid":)"
                      R"("9A3F1C52-6B0E-4D7A-8C21-3E5B7F0D4A11","display_id":)"
                      R"("37D8832A-2D66-02CA-B9F7-8F30A301B230","screen_number":1,"screen_name":)"
                      R"("内建视网膜显示器","is_primary_screen":true,"desktop_number":1,)"
                      R"("window_here":false}]})");
}

TEST(DevDesktopPinning, IdentifyMarksOnTheMainThreadAndFailsWhenNobodyAnswers) {
    DevFixture f;
    std::vector<std::string> effects;
    f.displays.set_observer([&](const std::string& line) { effects.push_back(line); });
    CommandAnswer marked = tessel_platform::error("not run");
    CommandAnswer unknown = tessel_platform::error("not run");
    // Both requests share one body because the loop serves only one run per test.
    f.on_worker([&] {
        marked = identify_displays(*f.app, std::nullopt, std::nullopt);
        unknown = identify_displays(*f.app, std::string("gone"), std::nullopt);
    });
    EXPECT_EQ(marked.value(), "null");
    EXPECT_EQ(unknown.error(), "识别屏幕失败：找不到屏幕 gone");
    // One line for two requests: the unknown display fails before anything is marked.
    EXPECT_THAT(effects, ElementsAre(R"(identify 1 "屏幕 1")"));
    // The event loop has ended: the request cannot be posted and the channel closes empty.
    EXPECT_EQ(identify_displays(*f.app, std::nullopt, std::string("x")).error(),
              "识别屏幕失败：没有回应");
}

}  // namespace
}  // namespace tessel_lib
