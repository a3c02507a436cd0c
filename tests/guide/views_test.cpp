/*
 * Checks the sizes, colours and states of the guide's views against numbers worked out by hand,
 * which a fake text engine with fixed metrics makes possible. The views come from one shared Kit;
 * a test sets a state or text, runs layout and only then reads frames, since layout is what fills
 * them in. The strip also takes a simulated machine, which records the drags its row starts. The
 * helpers for colours and for names in texts are tested without any view.
 */
#include <gtest/gtest.h>

#include "card_view.h"
#include "fixtures.h"
#include "guide_window.h"
#include "palette.h"
#include "platform/sim/guide_machine.h"
#include "strip_view.h"

using namespace guide_test;
using tessel_platform::sim::GuideMachine;

namespace {

TEST(Hex, TakesTheLowThreeBytesOverTwoHundredFiftyFive) {
    EXPECT_EQ(hex(0xFF999999), hex(0x00999999));
    // 0x99 is 153 and 153 / 255 = 0.6. The top byte is dropped instead of being read as alpha,
    // which is 1.
    EXPECT_EQ(hex(0x999999), (Rgba{0.6, 0.6, 0.6, 1}));
    EXPECT_EQ(hex(0x2F6BFF), (Rgba{47 / 255.0, 107 / 255.0, 1, 1}));
    EXPECT_EQ(Palette::strip, (Rgba{246 / 255.0, 246 / 255.0, 246 / 255.0, 0.97}));
}

struct ViewsTest : ::testing::Test {
    FakeTextEngine text;
    // Built from text, which must stay declared above it because members are initialised in that
    // order.
    Kit kit{text};
};

TEST_F(ViewsTest, PillButtonSizeFollowsItsTitle) {
    // An empty title leaves just the side padding of 26. The flag for the large button changes the
    // height from 28 to 38 and the character width from 12.5 to 14, so four characters give 56 +
    // 26 = 82.
    EXPECT_EQ(kit.pillButton("")->intrinsicSize(), (Size{26, 28}));
    EXPECT_EQ(kit.pillButton("", true)->intrinsicSize(), (Size{26, 38}));
    EXPECT_EQ(kit.pillButton("允许")->intrinsicSize(), (Size{25 + 26, 28}));  // 2 x 12.5
    EXPECT_EQ(kit.pillButton("开始设置", true)->intrinsicSize(), (Size{56 + 26, 38}));
}

TEST_F(ViewsTest, DisabledButtonsDoNothing) {
    int runs = 0;
    auto button = kit.pillButton("允许");
    button->action = [&] { ++runs; };
    button->click();
    button->enabled = false;
    button->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(ViewsTest, CardLookPerState) {
    // An empty fill means that the card draws no background, which only the waiting state does.
    struct Case {
        CardState state;
        bool content, allow, relaunch, done;
        std::optional<Rgba> fill;
        Rgba stroke;
        bool dashed;
    } cases[] = {
        {CardState::idle, true, true, false, false, Palette::card, Palette::border, false},
        {CardState::waiting, false, false, false, false, std::nullopt, Palette::dashed, true},
        {CardState::done, true, false, false, true, Palette::card, Palette::border, false},
        {CardState::relaunch, true, false, true, false, Palette::card, Palette::border, false},
    };
    CardView card(kit, accessibilityItem(), mainProgramTexts(2));
    card.layout(356);
    Rect idleFrame = card.frame;
    // Set before the loop, so an apply() that enables the button in any state is caught by the
    // last check of that pass.
    card.button->enabled = false;
    for (auto& c : cases) {
        card.apply(c.state);
        // Layout runs again for each state because hiding the content or swapping the button must
        // not change the height; otherwise the cards below would jump.
        card.layout(356);
        EXPECT_EQ(card.state(), c.state);
        EXPECT_EQ(!card.content->hidden, c.content);
        EXPECT_EQ(!card.button->hidden, c.allow);
        EXPECT_EQ(!card.relaunchButton->hidden, c.relaunch);
        EXPECT_EQ(!card.doneView->hidden, c.done);
        EXPECT_EQ(card.fill(), c.fill);
        EXPECT_EQ(card.stroke(), c.stroke);
        EXPECT_EQ(card.dashed(), c.dashed);
        EXPECT_EQ(card.frame, idleFrame) << "the card keeps its size in every state";
        EXPECT_FALSE(card.button->enabled) << "apply leaves the button alone";
    }
}

TEST_F(ViewsTest, CardHeightComesFromItsTexts) {
    Texts texts = mainProgramTexts(2);
    Item shortItem{"accessibility", "x:y", std::nullopt, "短", "短"};
    CardView small(kit, shortItem, texts);
    small.layout(356);
    // One line of description needs 17 + 1 + 15 = 33, which is less than 38, so the texts do not
    // decide the height here.
    EXPECT_EQ(small.frame.height, 62);  // 38 + 12 + 12

    // The description breaks within the room left of the relaunch button (never more than
    // 190); with the fake metrics a 12-point character is 12 wide and lines are 15 high.
    Item longItem = shortItem;
    longItem.desc.clear();
    for (int i = 0; i < 40; ++i)
        longItem.desc += "键";
    CardView tall(kit, longItem, texts);
    tall.layout(356);
    double relaunch = tall.relaunchButton->intrinsicSize().width;
    double room = 330 - relaunch - 10 - 46;
    // With 190 or more the upper limit would set the line breaks instead of the room, and the
    // count below would not hold.
    ASSERT_LT(room, 190);
    // Only whole characters fit on a line. A room of 186, for example, would take 15 of them, and
    // 40 characters would need 3 lines.
    double perLine = std::floor(room / 12);
    int lines = int(std::ceil(40 / perLine));
    EXPECT_LE(tall.descLabel()->frame.width, room);
    EXPECT_EQ(tall.descLabel()->frame.height, lines * 15);
    // Three lines, for example, would give 17 + 1 + 45 + 24 = 87.
    EXPECT_EQ(tall.frame.height, 17 + 1 + lines * 15 + 24);
    EXPECT_LE(tall.textColumn()->frame.max_x(), tall.relaunchButton->frame.x - 10);
    EXPECT_EQ(tall.iconBox()->frame.height, 34);
    // The icon box keeps its height in a taller card and is centred vertically.
    EXPECT_EQ(tall.iconBox()->frame.y, (tall.content->frame.height - 34) / 2);
}

TEST_F(ViewsTest, CardSymbolFallsBackAndUnknownSymbolsLeaveTheBoxEmpty) {
    Item noSymbol = accessibilityItem();
    noSymbol.symbol.reset();
    CardView lockShield(kit, noSymbol, mainProgramTexts(1));
    EXPECT_TRUE(lockShield.icon()->image);
    // Only the height is compared, with the fallback symbol drawn at the same size of 17.
    EXPECT_EQ(lockShield.icon()->image->size().height,
              symbolImage("lock.shield", 17)->size().height);
    Item unknown = accessibilityItem();
    unknown.symbol = "no.such.symbol";
    CardView empty(kit, unknown, mainProgramTexts(1));
    empty.layout(356);
    // A name that is given but unknown does not fall back to the lock. The box keeps its size and
    // colour, so the texts beside it stay where they are.
    EXPECT_FALSE(empty.icon()->image);
    EXPECT_EQ(empty.iconBox()->frame.size(), (Size{34, 34}));
    EXPECT_EQ(empty.iconBox()->fill(), Palette::primaryLight);
}

TEST(FillName, ReplacesEveryPlaceholderOnce) {
    EXPECT_EQ(fillName("把Keyloft拖进「{name}」", "辅助功能"), "把Keyloft拖进「辅助功能」");
    EXPECT_EQ(fillName("{name}和{name}", "A"), "A和A");
    EXPECT_EQ(fillName("没有占位", "A"), "没有占位");
    // Inserted text is not searched again, so a name that is itself the placeholder stays as it is
    // and cannot cause an endless loop.
    EXPECT_EQ(fillName("[{name}]", "{name}"), "[{name}]");
    EXPECT_EQ(fillName("{nam{name}e}", "x"), "{namxe}");
}

TEST_F(ViewsTest, StripShowStartsFromTheTemplateEveryTime) {
    GuideMachine machine;
    GuideSetup setup = twoCards();
    StripView strip(kit, setup, machine);
    EXPECT_EQ(strip.hint->text(), setup.texts.dragHint);
    strip.show(setup.items[0]);
    EXPECT_EQ(strip.hint->text(), "把Keyloft拖进上面「辅助功能」的列表");
    // Filling in the text left by the first show() would find no placeholder and keep the first
    // item's name.
    strip.show(setup.items[1]);
    EXPECT_EQ(strip.hint->text(), "把Keyloft拖进上面「输入监控」的列表");
}

TEST_F(ViewsTest, StripHeightFollowsItsContent) {
    GuideMachine machine;
    StripView strip(kit, twoCards(), machine);
    double row =
        std::max(strip.hint->fittingSize().height, symbolImage("arrow.up", 14)->size().height);
    double note = strip.note()->fittingSize().height;
    // From top to bottom: margin 10, the hint row, gap 8, the drag row of 40, gap 6, the note,
    // margin 10. The hint row is as tall as the taller of its text and its arrow.
    EXPECT_EQ(strip.fittingHeight(), 10 + row + 8 + 40 + 6 + note + 10);
    strip.layout({360, strip.fittingHeight()});
    // The row keeps 14 free on both sides: 360 - 28 = 332.
    EXPECT_EQ(strip.dragSource()->frame, (Rect{14, 10 + row + 8, 332, 40}));
    EXPECT_EQ(strip.note()->frame.max_y(), strip.frame.height - 10);
    EXPECT_EQ(strip.dragSource()->nameLabel()->text(), "Keyloft");
}

TEST_F(ViewsTest, DragStartsOncePastThreePoints) {
    GuideMachine machine;
    GuideSetup setup = oneCard();
    // The space in the path shows that the file URL is escaped.
    setup.appPath = "/Applications/My Keys.app";
    StripView strip(kit, setup, machine);
    strip.layout({360, strip.fittingHeight()});
    DragSourceView& row = *strip.dragSource();
    // The mouse points are in the strip's coordinates; this one lies 50 right of and 20 below the
    // row's corner.
    Point press{row.frame.x + 50, row.frame.y + 20};

    row.mouseDown(press);
    row.mouseDragged({press.x + 3, press.y});
    row.mouseDragged({press.x, press.y - 3});
    EXPECT_TRUE(machine.drags().empty()) << "exactly 3 points starts nothing";
    row.mouseDragged({press.x + 3.1, press.y});
    ASSERT_EQ(machine.drags().size(), 1u);
    row.mouseDragged({press.x + 30, press.y + 30});
    EXPECT_EQ(machine.drags().size(), 1u) << "one press, one drag";
    row.mouseDown(press);
    row.mouseDragged({press.x, press.y + 4});
    EXPECT_EQ(machine.drags().size(), 2u) << "a new press starts again";

    const auto& drag = machine.drags().front();
    EXPECT_EQ(drag.item.file_url, "file:///Applications/My%20Keys.app");
    // The picture is centred on the pointer and placed in the row's own coordinates: x = 53.1 - 16
    // = 37.1 and y = 20 - 16 = 4. Adding and subtracting the row's x can round, so x is compared
    // with a tolerance.
    EXPECT_DOUBLE_EQ(drag.item.frame.x, press.x + 3.1 - row.frame.x - 16);
    EXPECT_EQ(drag.item.frame.y, 20 - 16);
    EXPECT_EQ(drag.item.frame.size(), (Size{32, 32}));
    EXPECT_EQ(drag.operations_outside, 7u);
    EXPECT_EQ(drag.operations_inside, 0u);
    // The press has to count even while another application is active, as System Settings is when
    // the strip is in use.
    EXPECT_TRUE(row.acceptsFirstMouse());
    EXPECT_EQ(row.cursor(), Cursor::openHand);
}

TEST_F(ViewsTest, GuideContentLayoutWithOneAndTwoCards) {
    for (std::size_t n : {1u, 2u}) {
        GuideSetup setup = n == 1 ? oneCard() : twoCards();
        GuideContent c = buildGuideContent(kit, setup);
        Size size = c.layout();
        SCOPED_TRACE(n);
        EXPECT_EQ(size.width, 400);
        double stackBottom = c.cardsStack->frame.max_y();
        EXPECT_EQ(c.startButton->hidden, n < 2);
        // With a single card the hidden start button gives up both its height and the gap of 14
        // above it, so the footer moves up to 8 below the cards.
        EXPECT_EQ(c.startButton->frame.height, n < 2 ? 0 : 38);
        EXPECT_EQ(c.startButton->frame.y, stackBottom + (n < 2 ? 0 : 14));
        EXPECT_EQ(c.footer->frame.y, c.startButton->frame.max_y() + 8);
        // The all-done box lies over the place of the start button and the footer and adds nothing
        // to the window's height, so showing it needs no new size.
        EXPECT_EQ(c.allDone->frame.y, stackBottom + (n < 2 ? 6 : 14));
        EXPECT_EQ(c.allDone->frame.height, 38);
        EXPECT_TRUE(c.allDone->hidden);
        double cards = 0;
        for (CardView* card : c.cards)
            cards += card->frame.height;
        cards += 10.0 * (n - 1);
        // A second card adds its own height, a gap of 10 and the start button's 14 + 38 = 52.
        EXPECT_EQ(size.height, 40 + 60 + 8 + c.title->frame.height + 4 + c.why->frame.height + 16 +
                                   cards + (n < 2 ? 0 : 14 + 38) + 8 + 22 + 18);
        for (CardView* card : c.cards)
            EXPECT_EQ(card->frame.width, 356);
        EXPECT_EQ(c.later->frame.max_x(), 356);
    }
}

TEST_F(ViewsTest, LongHeadingsWrapAndMakeTheWindowTaller) {
    GuideSetup setup = twoCards();
    Size plain = buildGuideContent(kit, setup).layout();
    setup.texts.title = std::string();
    for (int i = 0; i < 60; ++i)
        setup.texts.title += "长";
    GuideContent c = buildGuideContent(kit, setup);
    Size tall = c.layout();
    EXPECT_EQ(tall.width, 400);
    EXPECT_EQ(c.title->frame.width, 356);
    // 356 / 18 leaves room for 19 characters, so 60 of them need 4 lines. A line is 1.2 x 18 =
    // 21.6 high, rounded up to 22, which makes 88.
    EXPECT_EQ(c.title->frame.height, 4 * std::ceil(1.2 * 18));  // 19 characters of 18 per line
    EXPECT_GT(tall.height, plain.height);
}

}  // namespace
