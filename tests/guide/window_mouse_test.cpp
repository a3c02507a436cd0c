// The guide's windows under the simulated machine's mouse: a press goes to the view under
// it, a button acts when the press ends inside it and only while enabled, and the strip's
// row starts a drag once moved far enough.
#include "guide_fixture.h"
#include "window_content.h"

using namespace guide_test;
namespace tp = tessel_platform;

namespace {

using Mouse = GuideFixture;

tp::Point centre(const tp::Rect& r) {
    return {r.mid_x(), r.mid_y()};
}

// Keeps the order in which the content lists its controls, so the comparisons below check the
// order as well.
std::vector<std::string> titles(const tp::sim::SimWindow& w) {
    std::vector<std::string> out;
    for (const auto& c : w.content->controls())
        out.push_back(c.title);
    return out;
}

TEST_F(Mouse, TheWindowListsItsVisibleButtonsAndTheyActOnAClickInside) {
    Guide& g = shown(twoCards());
    ASSERT_TRUE(guideWindow().content);
    EXPECT_EQ(titles(guideWindow()),
              (std::vector<std::string>{"允许", "允许", "开始设置", "以后再说"}))
        << "the relaunch buttons and the all-done box are hidden";

    tp::Point allow2 = centre(card(1).button->frameInRoot());
    tp::Point elsewhere = centre(card(0).frameInRoot());
    // A press that leaves the button before it ends does nothing, as with a real button.
    machine.mouse(g.window, tp::MouseAction::down, allow2);
    // The button is highlighted while it is held, and the highlight goes when the press ends, even
    // outside the button.
    EXPECT_TRUE(card(1).button->highlighted);
    machine.mouse(g.window, tp::MouseAction::up, elsewhere);
    EXPECT_FALSE(card(1).button->highlighted);
    EXPECT_TRUE(machine.opened_urls().empty());

    machine.mouse(g.window, tp::MouseAction::down, allow2);
    machine.mouse(g.window, tp::MouseAction::up, allow2);
    // An opened address is the visible sign that the button acted.
    ASSERT_EQ(machine.opened_urls().size(), 1u);
    EXPECT_EQ(g.current, &card(1));
    // The begun card's button is disabled: a second click changes nothing.
    machine.mouse(g.window, tp::MouseAction::down, allow2);
    machine.mouse(g.window, tp::MouseAction::up, allow2);
    EXPECT_EQ(machine.opened_urls().size(), 1u);
    // A disabled button stays in the list and only hidden ones leave it, so the begun card still
    // counts here.
    EXPECT_EQ(titles(guideWindow()), (std::vector<std::string>{"允许", "允许", "以后再说"}))
        << "the start button hides once a card is begun";

    machine.mouse(g.window, tp::MouseAction::down, centre(g.content().later->frameInRoot()));
    machine.mouse(g.window, tp::MouseAction::up, centre(g.content().later->frameInRoot()));
    // Leaving through the later button ends the guide with status 0, and the last event gives the
    // reason.
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(events.events().back()["reason"], "later");
}

TEST_F(Mouse, AWindowNotShownTakesNoClicks) {
    // The guide is built but not shown. The same press and release that begin a card in a shown
    // window must reach nothing here.
    Guide& g = build(oneCard());
    tp::Point allow = centre(card(0).button->frameInRoot());
    machine.mouse(g.window, tp::MouseAction::down, allow);
    machine.mouse(g.window, tp::MouseAction::up, allow);
    EXPECT_TRUE(machine.opened_urls().empty());
}

TEST_F(Mouse, TheStripRowStartsOneDragPastThreePoints) {
    Guide& g = shown(oneCard());
    openSettings();
    g.allowClicked(card(0).button);
    // 3600 is past both the usual flight and the three-second fallback, so the strip is on the
    // screen either way.
    advanceTo(3600);
    ASSERT_TRUE(stripWindow().visible);
    auto controls = stripWindow().content->controls();
    // The row is the strip's only control, so its frame is all that a press needs.
    ASSERT_EQ(controls.size(), 1u);
    tp::Point row = centre(controls[0].frame);

    machine.mouse(g.strip, tp::MouseAction::down, row);
    // Two points each way are sqrt(8), about 2.83 in a straight line, still under 3; adding the
    // two distances would give 4 and start a drag too soon.
    machine.mouse(g.strip, tp::MouseAction::dragged, {row.x + 2, row.y + 2});
    EXPECT_TRUE(machine.drags().empty());
    machine.mouse(g.strip, tp::MouseAction::dragged, {row.x, row.y - 40});
    // A further move during the same press must not start a second drag.
    machine.mouse(g.strip, tp::MouseAction::dragged, {row.x, row.y - 60});
    machine.mouse(g.strip, tp::MouseAction::up, {row.x, row.y - 60});
    ASSERT_EQ(machine.drags().size(), 1u);
    EXPECT_EQ(machine.drags()[0].operations_inside, 0u);
    EXPECT_NE(machine.drags()[0].operations_outside, 0u);
}

// The machine draws a window again only when its look changes.
TEST_F(Mouse, TheLookFollowsWhatTheWindowShows) {
    Guide& g = shown(twoCards());
    auto look = [&] { return guideWindow().content->look(); };
    const std::string idle = look();
    advanceTo(2000);
    EXPECT_EQ(look(), idle) << "time alone changes nothing";
    machine.mouse(g.window, tp::MouseAction::down, centre(card(0).button->frameInRoot()));
    const std::string pressed = look();
    EXPECT_NE(pressed, idle) << "the held button";
    // The release lies outside the window, so the highlight goes without the button acting. A
    // release on the button would begin the card and change the look for good.
    machine.mouse(g.window, tp::MouseAction::up, {-5, -5});
    EXPECT_EQ(look(), idle);
    card(1).apply(CardState::done);
    EXPECT_NE(look(), idle);
    g.allDoneText->setText("x");
    g.allDone->hidden = false;
    // Taken once the box is visible, so the text is the only thing that differs in the last
    // comparison.
    const std::string done = look();
    g.allDoneText->setText("y");
    EXPECT_NE(look(), done) << "a text";
}

TEST_F(Mouse, HitTestFindsTheDeepestVisibleView) {
    Guide& g = shown(twoCards());
    View& box = *g.content().box;
    tp::Point allow = centre(card(0).button->frameInRoot());
    EXPECT_EQ(hitTest(box, allow), card(0).button);
    // A point outside the root view hits nothing, not even the root.
    EXPECT_EQ(hitTest(box, {-1, 5}), nullptr);
    card(0).button->hidden = true;
    // A hidden view is passed over and the hit goes to what remains at that point; which view that
    // is does not matter here.
    EXPECT_NE(hitTest(box, allow), card(0).button);
}

}  // namespace
