// The development tessel as a whole process: it announces itself to a release tessel on the
// same HOME, reports itself as a development build, and keeps its settings window on the
// desktop chosen for it.
#include <cstdlib>
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "tessel_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "wire_records.h"

namespace tessel_test {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// Looked for as part of an effect line: the sign that a process has cleared its key mapping.
const std::string kEmptyMapping = R"(--set '{"UserKeyMapping":[]}')";
// Looked for as text in the effects, where it appears once settings with caps on are in force.
const std::string kCapsMapping = "30064771129";

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Uses the program's own writer, so everything except caps keeps its default value and the text
// follows the configuration when that changes.
std::string caps_settings() {
    tessel_lib::config::Config settings;
    settings.scenes.caps = true;
    return R"({"cfg":)" + tessel_lib::config::config_to_json(settings) + "}";
}

// The second screen starts at x 1512, where the first ends. The tests count on the desktops being
// listed in this order: options 0 and 1 are M-1 and M-2, option 2 is S-1.
json two_screens() {
    return json::parse(R"({"displays": {"screens": [
        {"id": 1, "uuid": "AAAA-1111", "frame": [0, 0, 1512, 982], "name": "内建视网膜显示器",
         "main": true, "desktops": [{"id": 1, "uuid": "M-1"}, {"id": 3, "uuid": "M-2"}]},
        {"id": 2, "uuid": "BBBB-2222", "frame": [1512, 0, 1920, 1080], "name": "DELL U2720Q",
         "desktops": [{"id": 11, "uuid": "S-1"}]}],
        "windows": {"main": 101}}})");
}

// The members are destroyed in reverse order, so both processes are gone before the directory they
// use as HOME.
class DevTesselTest : public testing::Test {
  protected:
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void; a failed start is
    // recorded and the test goes on.
    std::unique_ptr<TesselProcess> start(Launch launch, std::optional<json> machine = {}) {
        auto process = std::make_unique<TesselProcess>(std::vector<std::string>{},
                                                       std::move(machine), nullptr, launch);
        EXPECT_TRUE(process->wait_started()) << process->stderr_text();
        return process;
    }
    // Runs while the processes still exist, so their stderr can be read. Either may be null, as a
    // test may start only one or be skipped.
    void TearDown() override {
        if (!HasFailure()) return;
        for (auto* p : {release.get(), dev.get()})
            if (p) std::cerr << "stderr of a tessel:\n" << p->stderr_text();
    }
    TempDir home{"tessel-shared"};  // one HOME for the processes of a test
    std::unique_ptr<TesselProcess> release;
    std::unique_ptr<TesselProcess> dev;
};

TEST_F(DevTesselTest, TheReleaseBuildYieldsWhileTheDevelopmentBuildRuns) {
    const char* release_exe = std::getenv("TESSEL_RELEASE_EXE");
    if (!release_exe) GTEST_SKIP() << "TESSEL_RELEASE_EXE names no release tessel";
    release = start({release_exe, home.path()});
    ASSERT_EQ(release->command("save_config", caps_settings()).status, 200);
    ASSERT_TRUE(eventually([&] { return contains(release->effects(), kCapsMapping); }));

    // Only effects after this point count, so a mapping cleared while the release build was
    // starting cannot pass for yielding.
    auto before_dev = release->effects().size();
    dev = start({"", home.path()});
    EXPECT_TRUE(eventually(
        [&] { return contains(release->log_lines(), "[开发版] 开发版开着，正式版让出改键"); }));
    EXPECT_TRUE(eventually([&] {
        // One copy is held, so that both iterators below belong to the same list.
        auto effects = release->effects();
        return contains({effects.begin() + before_dev, effects.end()}, kEmptyMapping);
    }));
    EXPECT_TRUE(eventually([&] { return contains(release->ask("tray"), "Keyloft · 已暂停"); }));
    // The development build remaps with the same settings, on its own.
    EXPECT_TRUE(eventually([&] { return contains(dev->effects(), kCapsMapping); }));
    auto status = json::parse(dev->command("get_status", "{}").body);
    EXPECT_EQ(status["dev"], true);

    // The caps mapping is already among the earlier effects; without this mark the check for its
    // return would pass at once.
    auto before_quit = release->effects().size();
    dev->send_line("tray quit");
    EXPECT_EQ(dev->wait_exit(), 0);
    EXPECT_TRUE(eventually(
        [&] { return contains(release->log_lines(), "[开发版] 开发版退出了，正式版恢复改键"); }));
    EXPECT_TRUE(eventually([&] {
        auto effects = release->effects();
        return contains({effects.begin() + before_quit, effects.end()}, kCapsMapping);
    }));
    EXPECT_TRUE(eventually([&] { return contains(release->ask("tray"), "正在生效 1 项"); }));
}

TEST_F(DevTesselTest, TheChosenDesktopHoldsTheWindowAtTheNextStartWithoutFocus) {
    dev = start({"", home.path()}, two_screens());
    EXPECT_TRUE(eventually([&] {
        return dev->stderr_text().find(
                   "[开发版固定桌面] 找不到设置的桌面（可能已删除或屏幕断开），"
                   "本次放在当前桌面，不抢焦点") != std::string::npos;
    }));
    auto state = dev->command("get_dev_window_space", "{}");
    ASSERT_EQ(state.status, 200) << state.body;
    // On the wire: compact, each desktop's keys in their declared order.
    wire::Checker checker;
    // The raw body is checked, since the json type used below sorts keys and would lose their
    // order. The next line makes sure there was at least one desktop to check.
    EXPECT_EQ(checker.check(state.body, "WindowSpaceState"), "");
    EXPECT_TRUE(checker.seen().count("WindowSpaceOption"));
    auto value = json::parse(state.body);
    EXPECT_EQ(value["supported"], true);
    EXPECT_EQ(value["selected"], nullptr);
    ASSERT_EQ(value["options"].size(), 3u);
    EXPECT_EQ(value["options"][0]["window_here"], true);
    EXPECT_EQ(value["options"][2]["screen_name"], "DELL U2720Q");

    ASSERT_EQ(dev->command("set_dev_window_space", R"({"spaceUuid":"S-1"})").body, "null");
    // The id is given in small letters while the screen has BBBB-2222; the effect must still name
    // screen 2.
    ASSERT_EQ(
        dev->command("identify_displays", R"({"displayId":"bbbb-2222","label":"屏幕 2"})").body,
        "null");
    EXPECT_TRUE(dev->shows_effect(R"(identify 2 "屏幕 2")"));
    dev->send_line("tray quit");
    // The new process is started before the assignment below destroys the old one, so the old one
    // has to be gone by now or two would share the HOME.
    ASSERT_EQ(dev->wait_exit(), 0);

    dev = start({"", home.path()}, two_screens());
    EXPECT_TRUE(eventually([&] {
        return dev->stderr_text().find("[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点") !=
               std::string::npos;
    }));
    // 101 is the main window, and 11 the id of desktop S-1 chosen in the first run.
    EXPECT_TRUE(dev->shows_effect("space-move 101 11"));
    auto windows = dev->ask("windows");
    ASSERT_FALSE(windows.empty());
    EXPECT_THAT(windows.front(), HasSubstr("window main: visible "));
    EXPECT_THAT(windows.front(), testing::Not(HasSubstr("focused")));
    // Centred on the second screen: its left edge is at 1512 points, 3024 pixels.
    auto at = windows.front().find("at (");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::stoi(windows.front().substr(at + 4)), 3024) << windows.front();
    auto after = json::parse(dev->command("get_dev_window_space", "{}").body);
    EXPECT_EQ(after["selected"], "S-1");
    EXPECT_EQ(after["options"][2]["window_here"], true);
}

}  // namespace
}  // namespace tessel_test
