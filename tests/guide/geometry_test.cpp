/*
 * Checks the arithmetic that finds the System Settings window and places the guide, its strip and
 * its flying card around it. Window bounds arrive with y growing downward; toCocoa flips them, and
 * the placement functions work with y growing upward from the bottom edge. Expected values are
 * exact, so a changed margin, ratio or rounding shows up here.
 */
#include <gtest/gtest.h>

#include "geometry.h"

using namespace tessel_guide;
using nlohmann::json;

namespace {

// Takes json instead of typed values so that cases can put a string or a list where a number or a
// dictionary belongs.
json entry(json pid, json layer, json bounds) {
    return {{"kCGWindowOwnerPID", pid}, {"kCGWindowLayer", layer}, {"kCGWindowBounds", bounds}};
}
json bounds(double x, double y, double w, double h) {
    return {{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}};
}

// The list runs from front to back, so the first window that passes wins even if a later one is
// larger. Both limits are strict: 400 wide or 300 tall fails. The pid 501 + 2^32 would become 501
// if cut to 32 bits and must not match. One element that is no dictionary rejects the whole list,
// even after a fitting window.
TEST(SettingsWindowBounds, TakesTheFrontmostLargeEnoughMainWindowOfSystemSettings) {
    const int pid = 501;
    struct Case {
        const char* name;
        json list;
        std::optional<Rect> expected;
    } cases[] = {
        {"plain", json::array({entry(pid, 0, bounds(100, 80, 900, 640))}), Rect{100, 80, 900, 640}},
        {"401 x 301 is enough", json::array({entry(pid, 0, bounds(0, 0, 401, 301))}),
         Rect{0, 0, 401, 301}},
        {"400 wide is not", json::array({entry(pid, 0, bounds(0, 0, 400, 600))}), std::nullopt},
        {"300 tall is not", json::array({entry(pid, 0, bounds(0, 0, 800, 300))}), std::nullopt},
        {"another process", json::array({entry(502, 0, bounds(0, 0, 900, 640))}), std::nullopt},
        {"another layer", json::array({entry(pid, 1, bounds(0, 0, 900, 640))}), std::nullopt},
        {"pid as text", json::array({entry("501", 0, bounds(0, 0, 900, 640))}), std::nullopt},
        {"pid beyond 32 bits", json::array({entry(501 + (1ll << 32), 0, bounds(0, 0, 900, 640))}),
         std::nullopt},
        {"layer as text", json::array({entry(pid, "0", bounds(0, 0, 900, 640))}), std::nullopt},
        {"bounds not a dictionary", json::array({entry(pid, 0, json::array({0, 0, 900, 640}))}),
         std::nullopt},
        {"bounds without height",
         json::array({entry(pid, 0, json{{"X", 0}, {"Y", 0}, {"Width", 900}})}), std::nullopt},
        {"skips small ones to the first that passes",
         json::array({entry(pid, 0, bounds(5, 5, 200, 100)),
                      entry(pid, 0, bounds(10, 20, 800, 600)),
                      entry(pid, 0, bounds(30, 40, 1000, 700))}),
         Rect{10, 20, 800, 600}},
        {"not a list of dictionaries", json::array({entry(pid, 0, bounds(0, 0, 900, 640)), 7}),
         std::nullopt},
        {"not a list", json::object(), std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(settingsWindowBounds(c.list, pid), c.expected) << c.name;
}

// The new y is the first screen's height minus y minus the window's height: 900 - 80 - 640 = 180.
// The second window lies on the other screen but still uses 900, not 1080: 900 + 100 - 600 = 400.
// Without screens the height counts as 0, giving -60.
TEST(ToCocoa, FlipsAtThePrimaryScreensHeight) {
    std::vector<Screen> screens{{{0, 0, 1440, 900}, {0, 0, 1440, 875}},
                                {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}};
    EXPECT_EQ(toCocoa({100, 80, 900, 640}, screens), (Rect{100, 180, 900, 640}));
    EXPECT_EQ(toCocoa({-1800, -100, 800, 600}, screens), (Rect{-1800, 400, 800, 600}));
    EXPECT_EQ(toCocoa({10, 20, 30, 40}, {}), (Rect{10, -60, 30, 40}));
}

// The sidebar is taken as 0.314 of the window's width, rounded, and at least 200. For 1250 that is
// 393, so with margins of 14 the strip starts at 100 + 393 + 14 = 507 and is 1250 - 393 - 28 = 829
// wide.
TEST(StripTarget, CoversTheBottomOfTheRightPane) {
    struct Case {
        Rect settings;
        double sidebar;
    } cases[] = {
        {{100, 50, 1250, 700}, 393},  // 392.5 rounds away from zero
        {{0, 0, 600, 500}, 200},      // 188.4 is below the smallest sidebar
        {{10, 20, 715, 600}, 225},    // 224.51
    };
    for (auto& c : cases) {
        Rect t = stripTarget(c.settings, 92);
        EXPECT_EQ(t, (Rect{c.settings.x + c.sidebar + 14, c.settings.y + 14,
                           c.settings.width - c.sidebar - 28, 92}))
            << c.settings.width;
    }
}

TEST(FlightDestination, ShrinksTheCardOntoTheStripsLeftEdge) {
    Rect strip{500, 100, 600, 90};
    // The card shrinks to 0.8 of its size, 284.8 by 62.4, and is centred on the strip's middle at
    // y 145.
    Rect d = flightDestination({20, 300, 356, 78}, strip);
    EXPECT_EQ(d.x, 500);
    EXPECT_DOUBLE_EQ(d.width, 356 * 0.8);
    EXPECT_DOUBLE_EQ(d.height, 78 * 0.8);
    EXPECT_DOUBLE_EQ(d.mid_y(), strip.mid_y());
    // Never wider than the strip.
    EXPECT_EQ(flightDestination({0, 0, 356, 100}, {10, 10, 200, 50}).width, 200);
}

// The gap is 24: 100 + 700 + 24 = 824. The top sits 60 below the window's top, so y is 700 - 60 -
// 500 = 140. In the second case the right side would start at 1424 and overrun 1440, hence 800 -
// 24 - 400 = 376. Near the top, 440 is lowered to 875 - 500 = 375.
TEST(BesideFrame, GoesRightThenLeftAndStaysInTheVisibleFrame) {
    Rect visible{0, 0, 1440, 875};
    Size guide{400, 500};
    struct Case {
        const char* name;
        Rect settings;
        Rect expected;
    } cases[] = {
        {"right of it, top 60 below its top", {100, 100, 700, 600}, {824, 140, 400, 500}},
        {"left of it near the right edge", {800, 100, 600, 600}, {376, 140, 400, 500}},
        {"near the top stays inside", {100, 500, 700, 500}, {824, 375, 400, 500}},
        {"no room on either side: clamped at the left", {50, 100, 1380, 700}, {0, 240, 400, 500}},
    };
    for (auto& c : cases)
        EXPECT_EQ(besideFrame(c.settings, guide, visible), c.expected) << c.name;
    // A window larger than the visible frame: the upper limits win.
    EXPECT_EQ(besideFrame({100, 100, 700, 600}, {400, 1000}, visible),
              (Rect{824, -125, 400, 1000}));
}

TEST(ScreenFor, TakesTheScreenUnderSystemSettingsElseTheMainOne) {
    Screen a{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
    Screen b{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}};
    EXPECT_EQ(screenFor({1500, 100, 800, 600}, {a, b}, a)->frame, b.frame);
    // x 5000 lies on neither screen, so the main one is used; with no screens at all there is no
    // result.
    EXPECT_EQ(screenFor({5000, 100, 800, 600}, {a, b}, a)->frame, a.frame);
    EXPECT_FALSE(screenFor({0, 0, 800, 600}, {}, std::nullopt));
}

TEST(SightingMessage, CutsEachNumberTowardZero) {
    // Rounding down would give -101 here, and -0.5 below must print as 0, without a minus sign.
    EXPECT_EQ(sightingMessage({-100.7, 50.9, 715.2, 600.9}),
              "System Settings window at -100,50 715x600");
    EXPECT_EQ(sightingMessage({-0.5, 0, 1250, 700}), "System Settings window at 0,0 1250x700");
}

TEST(AnchoredOrigin, CentresAcrossTheAnchorAndLifts40) {
    // x is 100 + (800 - 400) / 2 = 300; y is 200 + (600 - 500) / 2 + 40 = 290.
    EXPECT_EQ(anchoredOrigin({100, 200, 800, 600}, {400, 500}), (Point{300, 290}));
}

}  // namespace
