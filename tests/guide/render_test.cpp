// Drawing with Pango and cairo under the tests' own font setup: no missing glyphs, the box
// look, and the snapshot images with their sizes and colours.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "guide.h"
#include "platform/sim/guide_machine.h"
#include "platform/sim/guide_virtual_run_loop.h"
#include "render.h"
#include "tests/support/temp_dir.h"

using namespace guide_test;
namespace fs = std::filesystem;
namespace tp = tessel_platform;

namespace {

// Channels run from 0 to 255, with the colour no longer scaled by the alpha.
struct Pixel {
    int r, g, b, a;
};

// The pixel at (x, y) points of an image drawn at two pixels per point, un-premultiplied.
Pixel pixelAt(cairo_surface_t* s, double x, double y) {
    // Fractions are cut off after doubling, so the point (50, 0.9) is column 100 in row 1.
    int px = int(x * 2), py = int(y * 2);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
    // Expects cairo's ARGB32 layout: one native 32-bit number per pixel with alpha in the top
    // byte. The stride counts bytes, so it is added before the cast.
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[px];
    int a = v >> 24;
    // Undoes the scaling by alpha, rounded to the nearest: 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. Alpha 0 gives 0 and avoids dividing by it.
    auto un = [&](int c) { return a ? (c * 255 + a / 2) / a : 0; };
    return {un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255), a};
}

::testing::AssertionResult isColour(Pixel p, Rgba c) {
    // Allows two steps either way for rounding: a wanted 0.5 becomes 128, so 126 to 130 pass. The
    // alpha gets no such room and must be exactly 255.
    auto near = [](int v, double want) { return std::abs(v - int(std::lround(want * 255))) <= 2; };
    if (p.a == 255 && near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel " << p.r << "," << p.g << "," << p.b << "," << p.a;
}

struct RenderTest : ::testing::Test {
    // Runs before the first test of the suite, so no text is measured or drawn with the machine's
    // own fonts.
    static void SetUpTestSuite() { pinFonts(); }
};

TEST_F(RenderTest, EveryTextOfTheMainProgramHasItsGlyphs) {
    PangoTextEngine text;
    Texts t = mainProgramTexts(2);
    std::vector<std::string> all{
        t.title,   t.why,     t.start,    t.allow,        t.waiting,
        t.done,    t.allDone, t.later,    t.footnote,     t.dragHint,
        t.dragSub, t.already, t.relaunch, t.relaunchHint, "设备控制和数据访问"};
    for (const Item& i : twoCards().items) {
        all.push_back(i.title);
        all.push_back(i.desc);
    }
    // Each weight can lead to another font file, so a glyph found in one says nothing about the
    // others.
    for (Weight w : {Weight::regular, Weight::medium, Weight::semibold, Weight::bold}) {
        for (const auto& s : all)
            EXPECT_EQ(text.unknownGlyphs(s, {13, w}), 0) << s;
    }
    // Proves that the count can be above zero at all. Without it, a counter stuck at 0 would pass
    // each check above.
    EXPECT_GT(text.unknownGlyphs("\xEE\x80\x80", {13}), 0)
        << "a private-use character has no glyph";
}

TEST_F(RenderTest, PangoWrapsLongTextWithinTheWidth) {
    PangoTextEngine text;
    std::string desc = "让Keyloft知道你按了哪个键、点了哪个鼠标键，也知道你滚了哪个滚轮";
    Size one = text.measure(desc, {12}, std::nullopt);
    Size wrapped = text.measure(desc, {12}, 190);
    // Shows that the text really is too long for one line. Otherwise the width check below would
    // hold without any wrapping.
    EXPECT_GT(one.width, 190);
    EXPECT_LE(wrapped.width, 190);
    EXPECT_GT(wrapped.height, one.height);
}

TEST_F(RenderTest, BoxesFillThenStrokeAndDashWhenAsked) {
    BoxView box;
    box.frame = {0, 0, 100, 40};
    box.setFill(Palette::card);
    box.setStroke(Palette::border);
    auto solid = cacheDisplay(box, 2);
    ASSERT_TRUE(solid);
    // The box is 100 points wide and drawn at scale 2.
    EXPECT_EQ(solid->pixelWidth(), 200);
    EXPECT_EQ(pixelAt(solid->surface(), 0.2, 0.2).a, 0) << "outside the rounded corner";
    EXPECT_TRUE(isColour(pixelAt(solid->surface(), 50, 20), Palette::card));
    // At 0.9 points this reads the second row of pixels, which belongs to the stroke along the top
    // edge and not to the fill.
    EXPECT_TRUE(isColour(pixelAt(solid->surface(), 50, 0.9), Palette::border));

    // The same box is drawn again, so the fill has to be taken away explicitly. With radius 0 the
    // top edge is straight over its whole length.
    box.setFill(std::nullopt);
    box.setStroke(Palette::dashed);
    box.setDashed(true);
    box.radius = 0;
    auto dashed = cacheDisplay(box, 2);
    EXPECT_EQ(pixelAt(dashed->surface(), 50, 20).a, 0) << "no fill while dashed";
    int painted = 0, gaps = 0;
    // Steps of half a point visit each pixel column once, 192 samples in all. Four ninths of them
    // would be about 85 gaps, so the bound of 40 leaves room for soft dash ends.
    for (double x = 2; x < 98; x += 0.5)
        (pixelAt(dashed->surface(), x, 0.75).a > 128 ? painted : gaps)++;
    EXPECT_GT(painted, 0);
    EXPECT_GT(gaps, 40) << "about 4 of every 9 points are gaps";
}

// The frame is left at its default, and the caller gets an empty result instead of a bitmap with
// no pixels.
TEST_F(RenderTest, AViewThatIsEmptyHasNoBitmap) {
    BoxView box;
    EXPECT_FALSE(cacheDisplay(box, 2));
}

// Builds a guide on a simulated machine and a virtual clock, so no test waits for real time, while
// the text is measured and drawn by Pango as in a real run.
struct SnapshotTest : RenderTest {
    std::shared_ptr<tp::VirtualClock> clock = std::make_shared<tp::VirtualClock>();
    tp::sim::VirtualRunLoop loop{clock};
    tp::sim::GuideMachine machine;
    RecordingSink events;
    PangoTextEngine text;
    Kit kit{text};
    tessel_test::TempDir tmp{"guide-snapshot"};
    fs::path dir = tmp.path();

    // Returns the guide after its images are written, so that a test can take positions and sizes
    // from the very views that were drawn. The quit callback is empty because no loop is running
    // to be stopped.
    std::unique_ptr<Guide> snapshot(const GuideSetup& setup) {
        auto g = std::make_unique<Guide>(
            setup, GuideServices{machine.platform(), loop, events, kit, [](int) {}});
        g->snapshot(dir.string());
        return g;
    }
    cairo_surface_t* load(const char* name) {
        // When the file cannot be read, cairo returns a surface in an error state and not null. It
        // can be stored and destroyed like the others, but a caller has to check its status.
        auto* s = cairo_image_surface_create_from_png((dir / name).c_str());
        surfaces.push_back(s);
        return s;
    }
    std::vector<cairo_surface_t*> surfaces;
    // The tests load images in the middle of expressions and keep no pointer, so the surfaces are
    // released here.
    ~SnapshotTest() override {
        for (auto* s : surfaces)
            cairo_surface_destroy(s);
    }
};

TEST_F(SnapshotTest, WritesEachStateAtTwicePointSize) {
    // Granted permissions do not change the first image.
    machine.set_permission("accessibility", true);
    auto guide = snapshot(twoCards());
    const char* names[] = {"guide-1-idle.png", "guide-2-waiting.png",  "guide-2b-next.png",
                           "guide-3-done.png", "guide-4-relaunch.png", "strip.png"};
    double height = guide->content().box->frame.height;
    for (const char* name : names) {
        cairo_surface_t* s = load(name);
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << name;
        bool strip = std::string(name) == "strip.png";
        EXPECT_EQ(cairo_image_surface_get_width(s), strip ? 720 : 800) << name;
        // The height is doubled first and rounded up after, so a fraction of a pixel still gets
        // its own row.
        EXPECT_EQ(cairo_image_surface_get_height(s),
                  int(std::ceil((strip ? guide->stripView()->fittingHeight() : height) * 2)))
            << name;
    }
    // Counts the folder's entries, so a stray file fails the test even when the six named images
    // are right.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 6);
    EXPECT_TRUE(events.lines.empty());

    // Positions come from the layout in points, the unit pixelAt takes. The samples below lie a
    // few points in from the left edge at half height, away from the rounded corners.
    const GuideContent& c = guide->content();
    tp::Rect card0 = c.cards[0]->frameInRoot();
    tp::Rect allow = c.cards[0]->button->frameInRoot();
    tp::Rect box = c.allDone->frameInRoot();
    EXPECT_TRUE(
        isColour(pixelAt(load("guide-1-idle.png"), allow.x + 4, allow.mid_y()), Palette::primary));
    EXPECT_TRUE(
        isColour(pixelAt(load("guide-2-waiting.png"), card0.x + 16, card0.mid_y()), Palette::page))
        << "a waiting card has no fill";
    EXPECT_TRUE(isColour(pixelAt(load("guide-2b-next.png"), card0.x + 16, card0.mid_y()),
                         Palette::primaryLight))
        << "the first card is done again, with its icon box";
    EXPECT_TRUE(
        isColour(pixelAt(load("guide-3-done.png"), box.x + 6, box.mid_y()), Palette::okLight));
    EXPECT_TRUE(isColour(pixelAt(load("guide-4-relaunch.png"), box.x + 6, box.mid_y()),
                         Palette::warnLight));
    // The hint arrives in the setup with a {name} placeholder, which must be filled in by the time
    // the strip is drawn.
    EXPECT_EQ(guide->stripView()->hint->text(), "把Keyloft拖进上面「辅助功能」的列表");
    // The strip's fill is slightly see-through.
    EXPECT_NEAR(pixelAt(load("strip.png"), 180, 4).a, 0.97 * 255, 1);
}

TEST_F(SnapshotTest, OneCardMakesFiveImages) {
    GuideSetup setup = oneCard();
    // A hint without the placeholder must come out unchanged, as the last check of this test
    // confirms.
    setup.texts.dragHint = "拖进列表";
    auto guide = snapshot(setup);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 5);
    // The image that shows a next card has no meaning with only one, so it is left out and not
    // drawn empty.
    EXPECT_FALSE(fs::exists(dir / "guide-2b-next.png"));
    EXPECT_EQ(guide->stripView()->hint->text(), "拖进列表");
}

TEST_F(SnapshotTest, AMissingFolderWritesNothing) {
    fs::path missing = dir / "missing";
    // Built by hand because the fixture's helper always uses the existing folder.
    auto g = std::make_unique<Guide>(
        twoCards(), GuideServices{machine.platform(), loop, events, kit, [](int) {}});
    g->snapshot(missing.string());
    // The folder is not created on demand, and the attempt sends no event either.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(events.lines.empty());
}

}  // namespace
