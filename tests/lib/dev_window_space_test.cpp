// Desktop pinning of the development build: the stored file, the managed-spaces tree, the
// start-up placement with every branch and log line, and the simulated displays behind them.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dev_identify_screens/identify_screens.h"
#include "dev_window_space/options.h"
#include "dev_window_space/restore.h"
#include "dev_window_space/state.h"
#include "dev_window_space/stored.h"
#include "platform/sim/sim_displays.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib::dev_window_space {
namespace {

using nlohmann::json;
using tessel_platform::DisplayRect;
using tessel_platform::sim::SimDisplays;
using testing::ElementsAre;

const std::string kFile = "Library/Application Support/com.brindle.tessel/dev_window_space.json";

TEST(StoredSpace, ReadTable) {
    struct Case {
        std::string text;
        std::optional<std::string> loaded;  // what load_stored_space answers
    };
    // A null result covers both a file that says nothing and one that cannot be accepted. Text
    // after the object, a repeated key, a value of the wrong type and invalid UTF-8 each discard
    // the whole file, so the "B" in those rows is not salvaged. Only the top-level key counts, as
    // the nested row shows.
    const Case cases[] = {
        {R"({"space_uuid":"A-1"})", "A-1"},
        {R"({"space_uuid":" A-1 "})", " A-1 "},             // surrounding blanks are kept
        {"{\"space_uuid\":\" \\t\\r\\n\"}", std::nullopt},  // JSON white space only: blank
        {R"({"space_uuid":""})", std::nullopt},
        // Blank means JSON white space; other spaces are part of the value.
        {"{\"space_uuid\":\"\u3000\"}", "\u3000"},
        {"{\"space_uuid\":\"\u00a0\"}", "\u00a0"},
        {R"({"space_uuid":null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"other":[1,2],"space_uuid":"B"})", "B"},  // other keys ignored
        {"{\"space_uuid\":\"B\"} \t\r\n", "B"},
        {R"({"space_uuid":"B"} x)", std::nullopt},
        {"{\"space_uuid\":\"B\"}\f", std::nullopt},  // form feed is not JSON white space
        {R"({"space_uuid":"B","space_uuid":"C"})", std::nullopt},
        {R"({"space_uuid":5})", std::nullopt},
        {R"({"x":{"space_uuid":"nested"},"space_uuid":"B"})", "B"},
        {R"(["space_uuid"])", std::nullopt},
        {"{\"space_uuid\":\"\xff\"}", std::nullopt},  // not UTF-8
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh home for each row, so no row can read the file of the row before.
        tessel_test::TempDir home;
        home.write(kFile, c.text);
        EXPECT_EQ(load_stored_space(home.env()), c.loaded) << c.text;
    }
    EXPECT_EQ(load_stored_space(tessel_platform::Environment{}), std::nullopt);  // no HOME
    tessel_test::TempDir empty;
    EXPECT_EQ(load_stored_space(empty.env()), std::nullopt);  // no file
}

TEST(StoredSpace, SavedAtomicallyAndReadBack) {
    tessel_test::TempDir home;
    // The quotes inside the value show that it is escaped when written and restored when read:
    // U-"1" is stored as U-\"1\".
    ASSERT_TRUE(save_stored_space(home.env(), std::string("U-\"1\"")));
    EXPECT_EQ(home.read(kFile), R"({"space_uuid":"U-\"1\""})");
    EXPECT_EQ(load_stored_space(home.env()), "U-\"1\"");
    ASSERT_TRUE(save_stored_space(home.env(), std::nullopt));
    EXPECT_EQ(home.read(kFile), R"({"space_uuid":null})");
    // Nothing but the file itself is left beside it.
    auto folder = (home.path() / kFile).parent_path();
    // Counts the entries of the folder after two saves; a leftover temporary file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    // Without HOME there is nowhere to write, and saving reports that as a failure, while loading
    // above only answers that nothing is stored.
    EXPECT_FALSE(save_stored_space(tessel_platform::Environment{}, std::string("x")));
}

TEST(WindowSpaceState, ReleaseAnswerIsExact) {
    tessel_test::TempDir home;
    EXPECT_EQ(state_text(release_state(home.env())),
              R"({"supported":false,"selected":null,"options":[]})");
    home.write(kFile, R"({"space_uuid":" u "})");
    EXPECT_EQ(state_text(release_state(home.env())),
              R"({"supported":false,"selected":" u ","options":[]})");
}

// Two displays side by side; the second has its left edge at 1512 points.
std::vector<ActiveDisplay> two_displays() {
    // The letter case of the UUIDs matters to the test below: the tree there writes BBBB-SIDE for
    // bbbb-side, and the two must still match.
    return {{"AAAA-main", 1, {0, 0, 1512, 982}, 1, true},
            {"bbbb-side", 2, {1512, 0, 1920, 1080}, 7, false}};
}

// Builds one desktop entry. A null argument leaves its key out altogether, so json() as the type
// gives an entry without a type, not one whose type is null. The other arguments go in with
// whatever JSON type they have, which lets the caller build malformed entries.
json desktop(json type, json id, json uuid) {
    json d = json::object();
    if (!type.is_null()) d["type"] = type;
    if (!id.is_null()) d["ManagedSpaceID"] = id;
    if (!uuid.is_null()) d["uuid"] = uuid;
    return d;
}

TEST(SpaceTarget, OnlyQualifyingDesktopsOnActiveDisplaysAreFound) {
    // Most entries break one rule each, next to good ones, so a bad entry must be skipped without
    // ending the search. S-2 is still found although its display appears again at the end with
    // Spaces that are no array, and M-1 is found although a bare 7 and several malformed desktops
    // share its list.
    json tree = json::array({
        "not a dictionary",
        {{"Spaces", json::array({desktop(0, 90, "no-identifier")})}},
        {{"Display Identifier", 5}, {"Spaces", json::array({desktop(0, 91, "number-id")})}},
        {{"Display Identifier", "Main"},
         {"Spaces", json::array({desktop(0, 1, "M-1"), desktop(4, 2, "FULLSCREEN"),
                                 desktop("0", 3, "TYPE-TEXT"), desktop(0, "4", "ID-TEXT"),
                                 desktop(0, 5, 55), desktop(json(), 6, "NO-TYPE"), 7})}},
        {{"Display Identifier", "BBBB-SIDE"},
         {"Spaces", json::array({desktop(0, 10, "S-1"), desktop(0, 11, "S-2"),
                                 desktop(0, 12.0, "WHOLE-FLOAT"), desktop(0, 1e300, "HUGE-ID"),
                                 desktop(0, 2.5, "FRACTION-ID")})}},
        {{"Display Identifier", "GONE"}, {"Spaces", json::array({desktop(0, 20, "G-1")})}},
        {{"Display Identifier", "BBBB-SIDE"}, {"Spaces", "not an array"}},
    });
    auto displays = two_displays();
    struct Case {
        std::string uuid;
        std::optional<SpaceTarget> target;
    };
    // A target is the desktop's number together with the frame of the display that owns it. The
    // number may be written as a float if it is whole: 12.0 gives 12, while 2.5 and 1e300 are
    // refused. Only type 0 qualifies; 4, the text "0" and a missing type do not.
    const Case cases[] = {
        {"M-1", SpaceTarget{1, {0, 0, 1512, 982}}},       // "Main" is the main display
        {"S-2", SpaceTarget{11, {1512, 0, 1920, 1080}}},  // UUID letter case ignored
        {"s-2", std::nullopt},                            // desktop UUIDs byte for byte
        {"FULLSCREEN", std::nullopt},
        {"TYPE-TEXT", std::nullopt},
        {"ID-TEXT", std::nullopt},
        {"NO-TYPE", std::nullopt},
        {"no-identifier", std::nullopt},
        {"number-id", std::nullopt},
        {"G-1", std::nullopt},  // its display is not active
        {"WHOLE-FLOAT", SpaceTarget{12, {1512, 0, 1920, 1080}}},
        {"HUGE-ID", std::nullopt},  // no 64-bit integer holds it
        {"FRACTION-ID", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_space_target(c.uuid, displays, tree), c.target) << c.uuid;
    // A tree that could not be read and a tree that is not an array both mean that nothing is
    // found, without an error.
    EXPECT_EQ(find_space_target("M-1", displays, std::nullopt), std::nullopt);
    EXPECT_EQ(find_space_target("M-1", displays, json("wrong")), std::nullopt);
    // "Main" with no main display among the active ones.
    displays[0].is_main = false;
    // The tree still lists M-1 under "Main"; only the flag ties that word to a display, since no
    // UUID in the list equals it.
    EXPECT_EQ(find_space_target("M-1", displays, tree), std::nullopt);
}

TEST(DesktopPlacement, InsideWithOnePointOfSlackAndCentredNeverAboveOrLeft) {
    DisplayRect frame{1512, 0, 1920, 1080};
    Size size{980, 680};
    EXPECT_TRUE(inside(frame, Point{1512, 0}, size));
    // The largest position allowed on both axes: 1512 + 1920 - 980 = 2452 and 1080 - 680 = 400, so
    // 2453 and 401 pass with the one point of slack. Half a point more fails on either axis, as
    // the next two lines check.
    EXPECT_TRUE(inside(frame, Point{1512 + 1920 - 980 + 1, 1080 - 680 + 1}, size));
    EXPECT_FALSE(inside(frame, Point{1512 + 1920 - 980 + 1.5, 0}, size));
    EXPECT_FALSE(inside(frame, Point{1512, 1080 - 680 + 1.5}, size));
    // The slack applies to the right and bottom edges only: one point beyond the left or top edge
    // is already outside.
    EXPECT_FALSE(inside(frame, Point{1511, 0}, size));
    EXPECT_FALSE(inside(frame, Point{1600, -1}, size));
    // An unknown position counts as outside, which makes the restore code place the window anew.
    EXPECT_FALSE(inside(frame, std::nullopt, size));

    // Half the space left over on each axis: (1920 - 980) / 2 = 470 and (1080 - 680) / 2 = 200,
    // added to the frame's corner.
    EXPECT_EQ(centred(frame, size), (Point{1512 + 470, 200}));
    // Centring would give offsets of -290 and -60, which are raised to 0 so that the window's
    // top-left corner stays on the display.
    EXPECT_EQ(centred(frame, Size{2500, 1200}), (Point{1512, 0}));  // larger: top-left corner
}

// Restore links over a recorded fake window.
struct FakeWindow {
    // The defaults describe the plain successful run. Size and position are in physical pixels: at
    // scale 2, 1960 x 1360 is 980 x 680 points and (200, 100) is (100, 50). That lies left of the
    // target display, which starts at 1512, so the window has to be re-centred.
    bool main_thread = true;
    std::optional<std::string> stored = "S-2";
    std::optional<SpaceTarget> target = SpaceTarget{11, {1512, 0, 1920, 1080}};
    std::optional<double> scale = 2;
    std::optional<Size> outer = Size{1960, 1360};
    std::optional<Point> position = Point{200, 100};
    // One answer for each time the window number is asked for, first before the window is shown
    // and then after it.
    std::vector<std::optional<std::int64_t>> numbers{101, 101};
    bool moves_work = true;
    // Holds the actions and the desktop lookup, in order. Plain reads such as scale or position
    // are not recorded, so the expected lists do not depend on how often they are made.
    std::vector<std::string> calls;
    std::vector<std::string> lines;

    RestoreLinks links() {
        // The closures are matched to the fields of RestoreLinks by position, so their order here
        // must follow that struct. They capture this, so the window must outlive the links.
        return {
            [this] { return main_thread; },
            [this] { calls.push_back("regular"); },
            [this] { return stored; },
            [this](const std::string& uuid) {
                calls.push_back("find " + uuid);
                return target;
            },
            [this] { return scale; },
            [this] { return outer; },
            [this] { return position; },
            [this](Point p) { calls.push_back(fmt::format("position {} {}", p.x, p.y)); },
            [this] { calls.push_back("show"); },
            [this]() -> std::optional<std::int64_t> {
                // A question beyond the prepared answers gets no number instead of reading an
                // empty vector.
                if (numbers.empty()) return std::nullopt;
                auto n = numbers.front();
                numbers.erase(numbers.begin());
                return n;
            },
            [this](std::int32_t w, std::int64_t s) {
                // The move takes a 32-bit window number while the number link answers 64 bits, so
                // the code between them has to check the range.
                calls.push_back(fmt::format("move {} {}", w, s));
            },
            [this](std::int32_t) {
                // The answer depends on moves_work alone, not on the recorded moves: 11 confirms
                // the default target, 1 looks like a window that stayed where it was.
                return moves_work ? std::vector<std::int64_t>{11} : std::vector<std::int64_t>{1};
            },
            [this](std::string_view line) { lines.emplace_back(line); },
        };
    }
};

TEST(Restore, MovesCentresShowsAndConfirmsWithoutFocus) {
    FakeWindow w;
    restore_window_space(w.links());
    // The order is part of the check: the window is placed and moved before it is shown, then
    // moved once more afterwards. 1982 is 1512 + 470, in points.
    EXPECT_THAT(w.calls, ElementsAre("regular", "find S-2", "position 1982 200", "move 101 11",
                                     "show", "move 101 11"));
    // Two moves but one line: the outcome is reported once, at the end.
    EXPECT_THAT(w.lines, ElementsAre("[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点"));
}

TEST(Restore, EveryOtherBranchAndItsLine) {
    // Shared by the rows with nothing stored and with a stored desktop that is gone; the log does
    // not tell them apart, but the calls do, since only the second looks anything up.
    const std::string no_target =
        "[开发版固定桌面] 找不到设置的桌面（可能已删除或屏幕断开），本次放在当前桌面，不抢焦点";
    struct Case {
        std::string name;
        std::function<void(FakeWindow&)> setup;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
    };
    // Each row changes the default window in one respect and lists everything that must follow.
    // "show" appears in every row: whatever fails, the window still has to become visible.
    const Case cases[] = {
        {"nothing stored",
         [](FakeWindow& w) { w.stored.reset(); },
         {"regular", "show"},
         {no_target}},
        {"stored desktop gone",
         [](FakeWindow& w) { w.target.reset(); },
         {"regular", "find S-2", "show"},
         {no_target}},
        {"off the main thread",
         [](FakeWindow& w) {
             // The switch to the regular mode is skipped and logged, yet the run goes on. Clearing
             // the stored desktop as well keeps the rest of this row down to showing the window.
             w.main_thread = false;
             w.stored.reset();
         },
         {"show"},
         {"[开发版固定桌面] 不在主线程，无法恢复普通前台模式", no_target}},
        {"already inside, right edge one point over",
         [](FakeWindow& w) {
             // In pixels, so at scale 2 this is the point (2453, 50). The right edge comes to
             // 3433, one past the display's 3432 and within the slack, so no position call is
             // expected.
             w.position = Point{2 * (1512 + 1920 - 980 + 1), 2 * 50};
         },
         {"regular", "find S-2", "move 101 11", "show", "move 101 11"},
         {"[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点"}},
        {"no geometry: scale 1, 980 x 680, always re-centred",
         [](FakeWindow& w) {
             // The fallbacks of scale 1 and 980 x 680 points give the same centre as the default
             // window, (1982, 200). With no position the window cannot count as inside.
             w.scale.reset();
             w.outer.reset();
             w.position.reset();
         },
         {"regular", "find S-2", "position 1982 200", "move 101 11", "show", "move 101 11"},
         {"[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点"}},
        {"no window number at all",
         [](FakeWindow& w) {
             // No answer before showing and 0 after it: zero is not accepted as a window number,
             // so neither move is made.
             w.numbers = {std::nullopt, 0};
         },
         {"regular", "find S-2", "position 1982 200", "show"},
         {"[开发版固定桌面] 拿不到窗口编号，本次留在当前桌面，不抢焦点"}},
        {"a number only after showing",
         [](FakeWindow& w) {
             // A negative number is refused, which drops the move before showing. The number is
             // asked for again afterwards, so 101 still gets the window to its desktop.
             w.numbers = {-3, 101};
         },
         {"regular", "find S-2", "position 1982 200", "show", "move 101 11"},
         {"[开发版固定桌面] 主窗口已放到桌面 11，未抢焦点"}},
        {"a number wider than 32 bits",
         [](FakeWindow& w) {
             // 1 << 40 is 1099511627776, far above the 32-bit maximum of 2147483647. It must be
             // refused and not cut down, since its low 32 bits are all zero.
             w.numbers = {1LL << 40, 1LL << 40};
         },
         {"regular", "find S-2", "position 1982 200", "show"},
         {"[开发版固定桌面] 拿不到窗口编号，本次留在当前桌面，不抢焦点"}},
        {"the system ignores the move",
         [](FakeWindow& w) { w.moves_work = false; },
         {"regular", "find S-2", "position 1982 200", "move 101 11", "show", "move 101 11"},
         {"[开发版固定桌面] 挪到桌面 11 没生效（系统可能收紧了接口），本次留在当前桌面，不抢焦点"}},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        c.setup(w);
        restore_window_space(w.links());
        // Whole lists are compared, so an extra call or log line fails as surely as a missing one.
        EXPECT_EQ(w.calls, c.calls) << c.name;
        EXPECT_EQ(w.lines, c.lines) << c.name;
    }
}

// Sets up three displays, of which two have a UUID. The one in the middle, display 7, cannot be
// named as a target but still takes screen number 2, which makes display 9 screen 3.
void two_screens(SimDisplays& sim) {
    sim.set_displays(
        {{1, "AAAA-MAIN", {0, 0, 1512, 982}, 2, "内建视网膜显示器", true, {{1, "M-1"}, {3, "M-2"}}},
         {7, std::nullopt, {1512, 0, 1920, 1080}, 2, "无编号", false, {{8, "X-1"}}},
         {9,
          "cccc-side",
          {3432, 0, 1920, 1080},
          2,
          "DELL U2720Q",
          false,
          {{10, "S-1"}, {11, "S-2"}}}});
}

TEST(DevState, OptionsPerScreenWithNamesNumbersAndTheWindowsDesktop) {
    SimDisplays sim;
    two_screens(sim);
    auto displays = macos::screens(sim);
    ASSERT_EQ(displays.size(), 2u);     // the display without a UUID is skipped...
    EXPECT_EQ(displays[1].number, 3u);  // ...but still counted
    // Names are joined to the displays by display id, 1 and 9, not by their place in the list.
    std::vector<ScreenEntry> screens{{1, "内建视网膜显示器"}, {9, "DELL U2720Q"}};
    // Desktop 11 is S-2, so only the last option may say window_here. That it is also the selected
    // one is a separate matter: the two values come from different arguments.
    sim.set_window_spaces(101, {11});
    auto state = dev_state("S-2", displays, sim.managed_display_spaces(), screens,
                           spaces_for_window(sim, 101));
    EXPECT_EQ(
        state_text(state),
        R"({"supported":true,"selected":"S-2","options":[)"
        R"({"space_uuid":"M-1","display_id":"AAAA-MAIN","screen_number":1,"screen_name":"内建视网膜显示器","is_primary_screen":true,"desktop_number":1,"window_here":false},)"
        R"({"space_uuid":"M-2","display_id":"AAAA-MAIN","screen_number":1,"screen_name":"内建视网膜显示器","is_primary_screen":true,"desktop_number":2,"window_here":false},)"
        R"({"space_uuid":"S-1","display_id":"cccc-side","screen_number":3,"screen_name":"DELL U2720Q","is_primary_screen":false,"desktop_number":1,"window_here":false},)"
        R"({"space_uuid":"S-2","display_id":"cccc-side","screen_number":3,"screen_name":"DELL U2720Q","is_primary_screen":false,"desktop_number":2,"window_here":true}]})");
    // Without the main thread's answer: no names, nobody knows where the window is.
    auto blind = dev_state(std::nullopt, displays, sim.managed_display_spaces(), {}, {});
    // The options themselves still come without the names and the window's desktops; a missing
    // name stays empty and is not made up.
    EXPECT_FALSE(blind.options[0].screen_name);
    EXPECT_FALSE(blind.options[3].window_here);
    sim.set_list_fails(true);
    // A failed listing gives no screens and no error, the same as a machine without displays.
    EXPECT_TRUE(macos::screens(sim).empty());
}

TEST(SimDisplays, MovesWorkOrAreIgnoredAndSpacesSkipNonNumbers) {
    SimDisplays sim;
    two_screens(sim);
    EXPECT_THAT(spaces_for_window(sim, 101), ElementsAre(1));  // the main display's first
    std::vector<std::string> effects;
    sim.set_observer([&](const std::string& line) { effects.push_back(line); });
    move_window_to_space(sim, 101, 11);
    EXPECT_THAT(spaces_for_window(sim, 101), ElementsAre(11));
    // The window stays on 11, and the attempt is recorded with "ignored" at its end.
    move_window_to_space(sim, 101, 999);  // no such desktop
    sim.set_moves_ignored(true);
    // Desktop 10 exists, so it is the ignore switch alone that stops this move.
    move_window_to_space(sim, 101, 10);
    EXPECT_THAT(spaces_for_window(sim, 101), ElementsAre(11));
    EXPECT_THAT(effects, ElementsAre("space-move 101 11", "space-move 101 999 ignored",
                                     "space-move 101 10 ignored"));
    // An explicit tree replaces the one built from the displays, so S-1 is no longer found
    // although its display is still set up.
    sim.set_spaces_tree(json::array());
    EXPECT_EQ(find_space_target(sim, "S-1"), std::nullopt);
    sim.set_spaces_tree(std::nullopt);
    EXPECT_EQ(sim.managed_display_spaces(), std::nullopt);
}

TEST(SimDisplays, SeededFromTheMachineFolderSection) {
    SimDisplays sim;
    tessel_platform::sim::seed_displays(sim, json::parse(R"({
        "screens": [{"id": 4, "uuid": "U-4", "frame": [0, 0, 1000, 800], "name": "A",
                     "desktops": [{"id": 40, "uuid": "D-40"}]},
                    {"id": 5, "frame": [1000, 0, 800, 600], "main": true}],
        "movesIgnored": true, "windows": {"main": null, "cheat": 7}})"));
    // The explicit flag decides which display is the main one, not the order: screen 5 is listed
    // second.
    EXPECT_EQ(sim.main_display_id(), 5u);
    EXPECT_EQ(sim.display_uuid(5), std::nullopt);
    EXPECT_EQ(sim.display_bounds(4), (DisplayRect{0, 0, 1000, 800}));
    // A null in the section means that the window has no number, unlike "cheat", which is given 7.
    EXPECT_EQ(sim.window_number("main"), std::nullopt);
    EXPECT_EQ(sim.window_number("cheat"), 7);
    // The desktops listed under a screen end up in the managed-spaces tree, and the target takes
    // the frame of the screen that holds them.
    EXPECT_EQ(find_space_target(sim, "D-40"), (SpaceTarget{40, {0, 0, 1000, 800}}));
    tessel_platform::sim::seed_displays(sim,
                                        json::parse(R"({"spaces": [{"Display Identifier": 1}]})"));
    // A given "spaces" value is passed on as it is, even with a numeric identifier that the search
    // would skip, so malformed trees can be seeded too.
    EXPECT_EQ(sim.managed_display_spaces(), json::parse(R"([{"Display Identifier": 1}])"));
}

TEST(IdentifyScreens, OneOrEveryDisplayWithItsCaption) {
    SimDisplays sim;
    two_screens(sim);
    std::vector<std::string> effects;
    sim.set_observer([&](const std::string& line) { effects.push_back(line); });
    namespace ids = dev_identify_screens;
    // Without a display, each one that has a UUID is marked. Display 7 has none and is passed
    // over, but it is counted, so display 9 is captioned as screen 3.
    ASSERT_TRUE(ids::identify_screens(sim, std::nullopt, std::nullopt));
    // The UUID is matched without regard to letter case, and a given label replaces the default
    // caption.
    ASSERT_TRUE(
        ids::identify_screens(sim, std::string("CCCC-SIDE"), std::string("屏幕 3 · 桌面 2")));
    auto unknown = ids::identify_screens(sim, std::string("nope"), std::nullopt);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "识别屏幕失败：找不到屏幕 nope");
    // Two marks from the first request and one from the second; the unknown display adds none.
    EXPECT_THAT(effects, ElementsAre(R"(identify 1 "屏幕 1")", R"(identify 9 "屏幕 3")",
                                     R"(identify 9 "屏幕 3 · 桌面 2")"));
}

}  // namespace
}  // namespace tessel_lib::dev_window_space
