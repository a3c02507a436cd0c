// The cheat-sheet window: its hint and placement, and a show or hide cycle on a simulated
// desktop with a front application whose menus are read off the main thread.
#include <gtest/gtest.h>

#include <thread>

#include "lib/cheat_window.h"
#include "platform/sim/recording_shell.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/answer_clock.h"
#include "tests/support/eventually.h"

namespace tessel_lib {
namespace {

namespace webshell = tessel_platform::webshell;
using engine::CheatSettings;

// Checks the cheat sheet's window from its pure parts to whole shows. The close hint and the
// placement are plain functions tested by tables; the rest runs a CheatWindow on a simulated desk.
// A show reads the front application's menus and stores the sheet on the calling thread, then
// posts the window work, which happens only when the test calls run_posted. A flag shared with the
// trigger says whether the sheet is still wanted, and is looked at both before storing and before
// bringing the window up.
TEST(CheatWindow, CloseHints) {
    // A combo holds the key code in its low 16 bits and the modifier mask above them, so ⌘4 is 21
    // | (0x100000 << 16). That needs more than 32 bits, hence the 64-bit constants.
    constexpr std::uint64_t kCtrl = 0x40000, kShift = 0x20000, kCmd = 0x100000;
    const std::pair<CheatSettings, std::string> cases[] = {
        {{.combo = 40 | ((kCtrl | kShift) << 16)}, "再按一下 ⌃⇧K 或 Esc 关闭"},
        {{.combo = 21 | (kCmd << 16)}, "再按一下 ⌘4 或 Esc 关闭"},
        {{.combo = 96 | (kCtrl << 16)}, "再按一下 ⌃F5 或 Esc 关闭"},
        {{.combo = 0x7F | (kCtrl << 16)}, "再按一下 ⌃ 或 Esc 关闭"},  // a code without a name
        {{.hold = true, .modifier = 1}, "松开 右边的 ⌘ 关闭"},
        {{.hold = true, .modifier = 3}, "松开 ⌥ 关闭"},
        {{.hold = true, .modifier = 9}, "松开 ⌘ 关闭"},
        {{.modifier = 0}, "再按一下 ⌘ 或 Esc 关闭"},
        {{.modifier = 1}, "再按一下 右边的 ⌘ 或 Esc 关闭"},
        {{.modifier = 2}, "再按一下 ⌃ 或 Esc 关闭"},
        {{.modifier = 3}, "再按一下 ⌥ 或 Esc 关闭"},
    };
    for (const auto& [settings, hint] : cases)
        EXPECT_EQ(cheat_close_hint(settings), hint);
}

// The size is at most 1060 by 680 logical points, less where the screen minus 80 across or 140
// down is smaller; the position is in pixels and centres it. At scale 2, 3024 pixels leave (3024 -
// 2 × 1060) / 2 = 452 on the left. On a 720 high screen the height is 720 - 140 = 580, and (720 -
// 580) / 2 = 70 above.
TEST(CheatWindow, Placement) {
    auto monitor = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                      double scale) {
        // Both rectangles of the monitor are the same, so one set of numbers describes each case.
        return webshell::Monitor{"m", {x, y}, {w, h}, {x, y}, {w, h}, scale};
    };
    using P = std::optional<CheatPlacement>;
    // An odd width gives the half pixels: (1281 - 1060) / 2 = 110.5, so -1921 leads to -1810.5 and
    // then -1811, and 1921 to 2031.5 and then 2032. A scale that is zero, negative, infinite or
    // not a number gives no placement, as does a screen with no room left.
    const std::pair<webshell::Monitor, P> cases[] = {
        {monitor(0, 0, 3024, 1964, 2), CheatPlacement{{1060, 680}, {452, 302}}},
        {monitor(0, 0, 1280, 720, 1), CheatPlacement{{1060, 580}, {110, 70}}},
        // Half a pixel rounds away from zero on both sides of the origin.
        {monitor(-1921, 0, 1281, 900, 1), CheatPlacement{{1060, 680}, {-1811, 110}}},
        {monitor(1921, -1, 1281, 901, 1), CheatPlacement{{1060, 680}, {2032, 110}}},
        {monitor(0, 0, 1512, 982, 0), P{}},
        {monitor(0, 0, 1512, 982, -1), P{}},
        {monitor(0, 0, 1512, 982, std::numeric_limits<double>::quiet_NaN()), P{}},
        {monitor(0, 0, 1512, 982, std::numeric_limits<double>::infinity()), P{}},
        {monitor(0, 0, 80, 900, 1), P{}},   // nothing left across
        {monitor(0, 0, 900, 140, 1), P{}},  // nothing left down
    };
    for (const auto& [m, want] : cases)
        EXPECT_EQ(cheat_placement(m), want) << m.position.x << " " << m.size.width;
}

// Everything a CheatWindow works with, under the test's control. Members are built in the order
// written and the window refers to the ones above it, so it must stay last; it is then also
// destroyed first.
struct Desk {
    tessel_test::AnswerClock clock;
    tessel_platform::sim::SimMachine machine{clock};
    tessel_platform::sim::QueuedMainThread main_thread;
    tessel_platform::sim::RecordingEmitter events;
    webshell::Windows windows{main_thread};
    shortcuts::AppShortcuts shortcuts{machine.accessibility, clock};
    std::atomic<bool> flag{true};
    std::vector<CheatSheet> stored;
    std::mutex stored_mutex;  // shows may store from several threads
    int creations = 0;
    bool creation_fails = false;
    CheatWindow window{{
        windows,
        main_thread,
        events,
        machine.workspace,
        shortcuts,
        [](const std::string& bundle, const std::string&) -> std::optional<std::string> {
            // The path is made from the bundle alone, so a test can tell which application the
            // icon was asked for.
            return "/icons/" + bundle + ".png";
        },
        [this](const webshell::WindowConfig& config) -> tessel_platform::Result<void> {
            // Counted before the failure is decided, so failed attempts count too.
            ++creations;
            if (creation_fails) return tessel_platform::error("no window");
            return windows.create(config);
        },
        [] { return CheatSettings{.enabled = true, .hold = true, .modifier = 2}; },
        [this] { return flag.load(); },
        [this] { flag = false; },
        [this](CheatSheet sheet) {
            std::lock_guard lock(stored_mutex);
            stored.push_back(std::move(sheet));
        },
    }};

    // Pid 700 ties the running application to its menu tree, and the cursor gives the window a
    // screen to be placed on.
    Desk() {
        machine.workspace.add_running({"com.example.editor", "编辑器", "/Applications/E.app", 700});
        machine.accessibility.set_tree(
            700, tessel_platform::sim::menu_bar_tree(nlohmann::json::parse(R"([
                {"title": "Apple", "items": []},
                {"title": "文件", "items": [{"title": "新建", "char": "n"}]}])"))
                     .value());
        machine.workspace.set_front("com.example.editor");
        windows.set_cursor(webshell::PhysicalPosition{100, 100});
    }
};

// Follows one show through its two halves, then a hide and a second show.
TEST(CheatWindow, ShowPlacesSendsAndShowsWithoutFocus) {
    Desk d;
    d.window.show_cheat_sheet();
    ASSERT_EQ(d.stored.size(), 1u);
    const CheatSheet& got = d.stored.front();
    EXPECT_EQ(got.app,
              (RunningApp{"com.example.editor", "编辑器", 700, "/icons/com.example.editor.png"}));
    // The Apple menu has no items and yields no group. The item names only the character n, and is
    // shown in capitals with ⌘ as its modifier.
    EXPECT_EQ(got.groups, (std::vector<ShortcutGroup>{{"文件", {{"新建", "⌘ N", true}}}}));
    EXPECT_EQ(got.close, "松开 ⌃ 关闭");
    EXPECT_FALSE(d.windows.exists("cheat"));  // nothing happens off the main thread

    d.main_thread.run_posted();
    auto state = d.windows.state("cheat");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->visible);
    // The front application must keep the keyboard while the sheet is up, so the window is neither
    // focused nor able to take focus.
    EXPECT_FALSE(state->focused);
    EXPECT_FALSE(state->config.focusable);
    EXPECT_FALSE(state->config.decorations);
    EXPECT_TRUE(state->config.always_on_top);
    EXPECT_EQ(state->config.title, "快捷键速查");
    // The same place as the 3024 by 1964 screen at scale 2 in the placement table.
    EXPECT_EQ(state->outer_position, (webshell::PhysicalPosition{452, 302}));
    auto sent = d.events.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, "cheat");
    EXPECT_EQ(sent[0].event, "cheat-show");
    EXPECT_EQ(sent[0].payload["close"], "松开 ⌃ 关闭");

    // Hiding is posted as well, so the window changes only once the main thread has run.
    d.window.hide_cheat_sheet();
    d.main_thread.run_posted();
    EXPECT_FALSE(d.windows.state("cheat")->visible);

    d.window.show_cheat_sheet();  // the window is reused
    d.main_thread.run_posted();
    EXPECT_EQ(d.creations, 1);
    EXPECT_TRUE(d.windows.state("cheat")->visible);
}

// A trigger can be let go at two points, before the sheet is stored and after the work was posted,
// and each has its own outcome.
TEST(CheatWindow, ReleasedTriggerShowsNothingNew) {
    Desk d;
    d.flag = false;  // released while the menus were read
    d.window.show_cheat_sheet();
    EXPECT_TRUE(d.stored.empty());
    // Nothing was even posted, so the main thread has no work to skip.
    EXPECT_EQ(d.main_thread.run_posted(), 0u);

    d.flag = true;
    d.window.show_cheat_sheet();
    d.flag = false;  // released after the post: placed and sent, but not brought up
    d.main_thread.run_posted();
    // The window exists by now, because the posted work creates it before looking at the flag
    // again.
    EXPECT_FALSE(d.windows.state("cheat")->visible);
    EXPECT_EQ(d.events.take().size(), 1u);
}

// A show that cannot finish must lower the flag itself, or it would go on saying that a sheet is
// wanted.
TEST(CheatWindow, ShowsThatEndEarlyClearTheFlag) {
    Desk d;
    d.machine.workspace.set_front("");
    d.window.show_cheat_sheet();
    EXPECT_FALSE(d.flag);
    EXPECT_TRUE(d.stored.empty());

    // A second desk, since the first has no front application and its flag is already down.
    Desk broken;
    broken.creation_fails = true;
    broken.window.show_cheat_sheet();
    broken.main_thread.run_posted();
    EXPECT_FALSE(broken.flag);
    // The window is created before the event is sent, so a failed creation sends nothing.
    EXPECT_TRUE(broken.events.take().empty());
}

// With no cursor position there is no screen to place on. Only the placing is skipped: the sheet
// is still sent and shown.
TEST(CheatWindow, WithoutAMonitorTheWindowKeepsItsPlace) {
    Desk d;
    d.windows.set_cursor(std::nullopt);
    d.window.show_cheat_sheet();
    d.main_thread.run_posted();
    auto state = d.windows.state("cheat");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->visible);
    EXPECT_EQ(d.events.take().size(), 1u);
}

TEST(CheatWindow, GesturesDuringASlowReadJoinIt) {
    // A storm of show gestures while the front application's menus are being read: only the
    // first one's thread waits for the read; the others return at once, and the sheet is
    // stored and posted once more at most for all of them.
    Desk d;
    // The delay makes the application's answers wait on the clock, and the closed gate keeps that
    // wait from ending until the test opens it.
    d.machine.accessibility.set_answer_delay(700, std::chrono::milliseconds(1));
    d.clock.close_gate();
    std::thread first([&] { d.window.show_cheat_sheet(); });
    // The storm may start only once the first read is under way, or one of its threads could
    // become the reader.
    ASSERT_TRUE(tessel_test::eventually([&] { return d.machine.accessibility.messages() > 0; }));

    constexpr int kGestures = 200;
    std::atomic<int> returned{0};
    std::vector<std::thread> storm;
    for (int i = 0; i < kGestures; ++i)
        storm.emplace_back([&] {
            d.window.show_cheat_sheet();
            ++returned;
        });
    // The gate is still closed here, so all 200 can return only if none of them waits for the
    // read.
    EXPECT_TRUE(tessel_test::eventually([&] { return returned == kGestures; }));
    // Must come before the join, as the first thread cannot finish while the gate is closed.
    d.clock.open_gate();
    first.join();
    for (auto& t : storm)
        t.join();

    EXPECT_GE(d.stored.size(), 1u);
    // One sheet from the first read and at most one more for all the gestures that came during it.
    // All threads have ended, so stored is read without its mutex.
    EXPECT_LE(d.stored.size(), 2u);
    EXPECT_EQ(d.stored.back().groups,
              (std::vector<ShortcutGroup>{{"文件", {{"新建", "⌘ N", true}}}}));
    // Each stored sheet was posted exactly once.
    EXPECT_EQ(d.main_thread.run_posted(), d.stored.size());
    EXPECT_TRUE(d.windows.state("cheat")->visible);
}

}  // namespace
}  // namespace tessel_lib
