// window-size.json and the start-up placement of the settings window.
#include "window_size/window_size.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tessel_lib::window_size {
namespace {

TEST(WindowSizeFile, ReadsObjectOrPairAndRefusesEverythingElse) {
    struct Case {
        std::string text;
        std::optional<Size> size;
    };
    // Keys may come in either order and unknown ones are skipped, even when nested, but a repeated
    // width is refused. Numbers in quotes are not converted, and the array form needs exactly two
    // entries.
    const std::vector<Case> cases = {
        {R"({"width": 1300.5, "height": 800})", Size{1300.5, 800}},
        {"{\n  \"height\": 700.0,\n  \"width\": 900.0,\n  \"x\": [1, {\"y\": 2}]\n}\n",
         Size{900, 700}},
        {"[1000, 650]  \n", Size{1000, 650}},
        {R"({"width": 0, "height": 800})", Size{0, 800}},  // read; refused later as not > 0
        {R"({"width": 1300})", std::nullopt},
        {R"({"width": 1, "width": 2, "height": 3})", std::nullopt},
        {R"({"width": "1300", "height": 800})", std::nullopt},
        {R"([1000])", std::nullopt},
        {R"([1000, 650, 1])", std::nullopt},
        {R"({"width": 1300, "height": 800} x)", std::nullopt},
        {"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_window_size(c.text), c.size) << c.text;
}

TEST(WindowSizeFile, WritesThePrettyFormThatReadsBack) {
    EXPECT_EQ(window_size_text({1120, 780}), "{\n  \"width\": 1120.0,\n  \"height\": 780.0\n}");
    // A width with no exact decimal form checks that enough digits are written: the value read
    // back must equal the original without any tolerance.
    Size odd{1333.3333333333333, 800.25};
    EXPECT_EQ(window_size_text(odd),
              "{\n  \"width\": 1333.3333333333333,\n  \"height\": 800.25\n}");
    EXPECT_EQ(parse_window_size(window_size_text(odd)), odd);
}

TEST(WindowSizeFile, SavedSizeMustBePositiveAndSurvivesARoundTripThroughHome) {
    tessel_test::TempDir home;
    EXPECT_FALSE(load_saved_size(home.env()));
    write_saved_size(home.env(), {1500, 900});
    EXPECT_EQ(load_saved_size(home.env()), (Size{1500, 900}));
    EXPECT_EQ(home.read("Library/Application Support/com.brindle.tessel/window-size.json"),
              "{\n  \"width\": 1500.0,\n  \"height\": 900.0\n}");
    // Writing does not check the size; loading does, so the negative width reaches the file and is
    // refused on the way back.
    write_saved_size(home.env(), {-5, 900});
    EXPECT_FALSE(load_saved_size(home.env()));
    EXPECT_FALSE(load_saved_size(tessel_platform::Environment{}));
}

// Takes logical sizes and multiplies them by the scale, as Monitor holds physical ones. The work
// area starts at the left edge, wa_y below the top.
Monitor monitor_of(double w, double h, double wa_y, double wa_w, double wa_h, double scale) {
    return Monitor{
        {0, 0, w * scale, h * scale}, {0, wa_y * scale, wa_w * scale, wa_h * scale}, scale};
}

TEST(Placement, DefaultFollowsTheMonitorAndSavedSizesFitTheWorkArea) {
    struct Case {
        const char* what;
        Monitor monitor;
        std::optional<Size> saved;
        Placement expected;
    };
    // The default is 0.7 of the full monitor, not of the work area: 1600 x 0.7 = 1120. On 1440 x
    // 900 that gives 1008 x 630, which is raised to 1120 x 780. The work area less 40 is the upper
    // limit and wins over that minimum, so 30 - 40 ends at 1. The window is centred in the work
    // area using the rounded size, and the position itself is not rounded: (3000 - 1001) / 2 =
    // 999.5.
    const std::vector<Case> cases = {
        {"0.7 of a large monitor",
         monitor_of(2560, 1600, 25, 2560, 1575, 2),
         std::nullopt,
         {{1792, 1120}, {384, 252.5}}},
        {"raised to the smallest default",
         monitor_of(1440, 900, 25, 1440, 875, 1),
         std::nullopt,
         {{1120, 780}, {160, 72.5}}},
        {"saved size limited by the work area",
         monitor_of(1280, 720, 0, 1280, 720, 1),
         Size{1500, 900},
         {{1240, 680}, {20, 20}}},
        {"a saved 0 means the default",
         monitor_of(1440, 900, 25, 1440, 875, 1),
         Size{0, 700},
         {{1120, 780}, {160, 72.5}}},
        {"halves round away from zero",
         monitor_of(3000, 2000, 0, 3000, 2000, 1),
         Size{1000.5, 700.4},
         {{1001, 700}, {999.5, 650}}},
        {"a tiny work area gives at least 1",
         monitor_of(30, 30, 0, 30, 30, 1),
         std::nullopt,
         {{1, 1}, {14.5, 14.5}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initial_placement(c.monitor, c.saved), c.expected) << c.what;
}

TEST(Placement, SizeToSaveIsLogicalAndSkipsSpecialStates) {
    // The snapshot size is physical: 2400 x 1600 at scale 2 is saved as 1200 x 800.
    WindowSnapshot normal{false, false, false, Size{2400, 1600}, 2.0};
    EXPECT_EQ(size_to_save(normal), (Size{1200, 800}));
    // Sets one flag at a time through member pointers, so each state alone must be enough to
    // prevent saving.
    for (auto change :
         {&WindowSnapshot::minimized, &WindowSnapshot::maximized, &WindowSnapshot::fullscreen}) {
        WindowSnapshot w = normal;
        w.*change = true;
        EXPECT_FALSE(size_to_save(w));
    }
    // Without a scale the physical size cannot be turned into a logical one, so nothing is saved
    // instead of assuming a scale of 1.
    WindowSnapshot unknown_scale = normal;
    unknown_scale.scale.reset();
    EXPECT_FALSE(size_to_save(unknown_scale));
}

}  // namespace
}  // namespace tessel_lib::window_size
