// Following the System Settings window in virtual time: samples every 0.12 s, the flight,
// the strip's place and visibility, and the guide's place beside System Settings.
#include "geometry.h"
#include "guide_fixture.h"

using namespace guide_test;
namespace tp = tessel_platform;

namespace {

using TrackingTest = GuideFixture;

// Bounds of System Settings in the window list (top-left origin) and the same in screen
// coordinates of the 900-high primary screen.
const tp::Rect kSettingsTL{100, 80, 1000, 700};
// Only the vertical origin changes: 900 - 80 - 700 = 120 is the distance from the bottom of the
// screen to the bottom of the window.
const tp::Rect kSettings{100, 120, 1000, 700};

// Counts the journal entries with this op and role. An entry without a role reads as an empty one
// and so matches no named role, but every entry must have an op.
std::size_t countOps(const GuideMachine& m, const std::string& op, const std::string& role) {
    std::size_t n = 0;
    for (const auto& e : m.journal())
        n += e["op"] == op && e.value("role", "") == role;
    return n;
}

TEST_F(TrackingTest, AStillWindowGetsTheCardOnTheFourthSample) {
    openSettings(kSettingsTL);
    shown(twoCards());
    card(0).button->click();
    advanceTo(120);
    EXPECT_TRUE(guide->settingsSeen);
    // The first sample already logs the sighting, in screen coordinates: y is 120 here, not the 80
    // of the window list.
    ASSERT_EQ(events.lines.size(), 1u);
    EXPECT_EQ(events.lines[0].event,
              (nlohmann::json{{"event", "log"},
                              {"message", "System Settings window at 100,120 1000x700"}}));
    // Samples at 120, 240 and 360 make three equal ones, one short of the four a flight needs.
    // Until then the card stays idle, with its button disabled against a second click.
    advanceTo(360);
    EXPECT_EQ(card(0).state(), CardState::idle);
    EXPECT_FALSE(card(0).button->enabled);
    EXPECT_TRUE(machine.windows_with_role("flight").empty());

    tp::Rect guideBefore = guideWindow().frame;
    // The card's frame counts down from the top of the window and the screen counts up from the
    // bottom, so the card's lower edge is the window's top minus the card's max_y. This has to be
    // worked out before 480, because that sample also moves the guide.
    tp::Rect cardOnScreen{guideBefore.x + card(0).frameInRoot().x,
                          guideBefore.max_y() - card(0).frameInRoot().max_y(), card(0).frame.width,
                          card(0).frame.height};
    advanceTo(480);
    EXPECT_EQ(card(0).state(), CardState::waiting);
    EXPECT_TRUE(card(0).button->enabled);
    EXPECT_TRUE(guide->flown);

    tp::Rect target = stripTarget(kSettings, guide->stripView()->fittingHeight());
    // The strip starts 14 past a left part of 314 and 14 above the window's bottom: x = 428, y =
    // 134, width = 658. The height is taken from target itself, so it is not checked here.
    EXPECT_EQ(target, (tp::Rect{100 + 314 + 14, 134, 1000 - 314 - 28, target.height}));
    EXPECT_EQ(stripWindow().frame, target);
    EXPECT_FALSE(stripWindow().visible) << "the strip waits for the picture to arrive";

    auto flights = machine.windows_with_role("flight");
    ASSERT_EQ(flights.size(), 1u);
    // The reference is used again after time has moved on, so the machine has to keep the record
    // of a flight window that is already hidden.
    const auto& flight = machine.window(flights[0]);
    EXPECT_TRUE(flight.style.ignores_mouse);
    ASSERT_EQ(flight.animations.size(), 1u);
    EXPECT_EQ(*flight.animations[0].frame, flightDestination(cardOnScreen, target));
    EXPECT_EQ(*flight.animations[0].alpha, 0.95);
    EXPECT_EQ(flight.animations[0].duration, 450ms);
    // The picture has two pixels for each point of the card, in both directions.
    EXPECT_EQ(flight.picture, (tp::Size{card(0).frame.width * 2, card(0).frame.height * 2}));

    // The guide moved beside System Settings, once.
    tp::Rect beside = besideFrame(kSettings, guideBefore.size(), {0, 0, 1440, 875});
    EXPECT_EQ(guideWindow().frame, beside);

    // The flight begins at 480 and takes 450 ms, so its fade to zero starts at 930. The strip
    // changes only with a sample, and the next one after 930 comes at 960.
    advanceTo(930);
    EXPECT_EQ(flight.animations.size(), 2u);
    EXPECT_EQ(*flight.animations[1].alpha, 0.0);
    EXPECT_FALSE(stripWindow().visible);
    advanceTo(960);  // the first sample 0.45 s after the flight began
    EXPECT_TRUE(stripWindow().visible);
    advanceTo(1110);
    EXPECT_FALSE(flight.visible);

    // Seventeen more samples see the same window. None of them may show the strip again, set a
    // frame again or log another line.
    advanceTo(3000);
    EXPECT_EQ(stripWindow().order_front_count, 1);
    EXPECT_EQ(stripWindow().set_frame_count, 1);
    EXPECT_EQ(countOps(machine, "setFrame", "guide"), 1u);
    EXPECT_EQ(events.lines.size(), 1u) << "one sighting line per begin";
}

TEST_F(TrackingTest, AWindowThatShowsUpLaterIsFollowedOnceItSettles) {
    shown(oneCard());
    card(0).button->click();
    advanceTo(1000);
    openSettings(kSettingsTL);
    // Samples fall on multiples of 120 after the click at 0, so a window opened at 1000 is first
    // seen at 1080. The empty samples before it do not count: 1080, 1200, 1320 and 1440 are the
    // four equal ones.
    advanceTo(1080);  // first sighting
    EXPECT_TRUE(guide->settingsSeen);
    advanceTo(1320);
    EXPECT_FALSE(guide->flown);
    advanceTo(1440);  // fourth equal sample
    EXPECT_TRUE(guide->flown);
}

TEST_F(TrackingTest, AWindowThatKeepsMovingGetsTheCardAfterThreeSeconds) {
    openSettings(kSettingsTL);
    shown(oneCard());
    card(0).button->click();
    for (int i = 1; i <= 26; ++i) {
        // The window moves halfway between two samples, so each sample differs from the one before
        // and four equal ones never come together.
        advanceTo(i * 120 - 60);
        moveSettings({100.0 + i, 80, 1000, 700});
        advanceTo(i * 120);
        // Sample 25 falls exactly on 3000 and is still too early; the limit has to be passed,
        // which sample 26 does at 3120.
        if (i * 120 <= 3000) {
            EXPECT_FALSE(guide->flown) << i * 120;
        }
    }
    EXPECT_TRUE(guide->flown);
    EXPECT_EQ(card(0).state(), CardState::waiting);
}

TEST_F(TrackingTest, WithoutAnAcceptableWindowTheCardWaitsAfterThreeSecondsWithoutAFlight) {
    // Each case is too small in one direction only and keeps the accepted size in the other, so
    // each lower limit is tested by itself.
    struct Case {
        const char* name;
        tp::Rect bounds;
    } cases[] = {{"400 wide", {100, 80, 400, 700}}, {"300 tall", {100, 80, 1000, 300}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuideMachine fresh;
        // After the swap the case runs on an empty machine, while the one used before stays alive
        // in fresh until the end of the pass.
        std::swap(machine, fresh);
        openSettings(c.bounds);
        shown(oneCard());
        // Times count from the click, since the case before may have moved the clock.
        std::int64_t begun = ms();
        card(0).button->click();
        advanceTo(begun + 3000);
        EXPECT_EQ(card(0).state(), CardState::idle);
        advanceTo(begun + 3120);
        EXPECT_EQ(card(0).state(), CardState::waiting);
        EXPECT_TRUE(card(0).button->enabled);
        EXPECT_TRUE(machine.windows_with_role("flight").empty());
        // The card waits, but the strip has no window to lie on and stays hidden.
        advanceTo(begun + 6000);
        EXPECT_FALSE(stripWindow().visible);
    }
}

TEST_F(TrackingTest, LosingTheWindowGivesTheCardBackAndEndsASequentialRun) {
    openSettings(kSettingsTL);
    shown(twoCards());
    guide->startButton->click();
    advanceTo(1200);
    ASSERT_TRUE(stripWindow().visible);
    closeSettings();
    // One sample without the window is enough: it closes at 1200 and the card is given back at
    // 1320, with no run of samples needed as at the start.
    advanceTo(1320);
    EXPECT_FALSE(stripWindow().visible);
    EXPECT_EQ(card(0).state(), CardState::idle);
    EXPECT_TRUE(card(0).button->enabled);
    EXPECT_EQ(guide->current, nullptr);
    EXPECT_FALSE(guide->sequential);
    EXPECT_FALSE(guide->startButton->hidden);
    // The sampling timer has to stop too, as no card is current any more.
    EXPECT_FALSE(loop.scheduled(guide->trackTimer));
}

TEST_F(TrackingTest, TheStripFollowsTheWindowButTheGuideMovesOnlyOnce) {
    openSettings(kSettingsTL);
    shown(oneCard());
    card(0).button->click();
    advanceTo(1200);
    moveSettings({300, 100, 1000, 700});
    advanceTo(1320);
    // The flip gives y = 900 - 100 - 700 = 100. One sample after the move the strip is already
    // there; following does not wait for four equal samples.
    tp::Rect moved = toCocoa({300, 100, 1000, 700}, machine.screens());
    EXPECT_EQ(stripWindow().frame, stripTarget(moved, guide->stripView()->fittingHeight()));
    EXPECT_EQ(countOps(machine, "setFrame", "guide"), 1u);
}

TEST_F(TrackingTest, TheStripShowsOnlyWhileSystemSettingsOrTheGuideIsInFront) {
    openSettings(kSettingsTL);
    shown(oneCard());
    card(0).button->click();
    advanceTo(1200);
    ASSERT_TRUE(stripWindow().visible);
    // The expected values alternate, so each step has to change the strip: another application in
    // front, System Settings, nothing at all, then the guide's own process.
    struct Step {
        std::optional<int> front;
        bool visible;
    } steps[] = {
        {777, false}, {kSettingsPid, true}, {std::nullopt, false}, {machine.process_id(), true}};
    machine.add_running_app({777, "com.example.other"});
    for (auto& s : steps) {
        machine.set_frontmost(s.front);
        advanceTo(ms() + 120);
        EXPECT_EQ(stripWindow().visible, s.visible) << s.front.value_or(-1);
    }
    int fronts = stripWindow().order_front_count;
    int outs = stripWindow().order_out_count;
    // Ten more samples with the same application in front.
    advanceTo(ms() + 1200);
    EXPECT_EQ(stripWindow().order_front_count, fronts) << "no order when nothing changes";
    EXPECT_EQ(stripWindow().order_out_count, outs);
}

TEST_F(TrackingTest, AnotherCardBegunWhileTheStripShows) {
    openSettings(kSettingsTL);
    shown(twoCards());
    card(0).button->click();
    advanceTo(1200);
    ASSERT_TRUE(stripWindow().visible);
    // The new run starts at 1200: its fourth sample comes at 1680, its flight ends at 1680 + 450 =
    // 2130, and the strip returns with the sample at 2160. The hint changes at once, without
    // waiting for any of this.
    card(1).button->click();
    EXPECT_EQ(guide->stripView()->hint->text(), "把Keyloft拖进上面「输入监控」的列表");
    EXPECT_EQ(card(0).state(), CardState::idle);
    advanceTo(1320);
    EXPECT_FALSE(stripWindow().visible) << "the new run is not ready yet";
    EXPECT_EQ(events.lines.size(), 2u) << "a sighting line for each begin";
    advanceTo(1680);  // the fourth sample of the new run
    EXPECT_EQ(card(1).state(), CardState::waiting);
    // The finished flight of the first card is still listed, hence two. The guide already stands
    // beside System Settings and does not move again.
    EXPECT_EQ(machine.windows_with_role("flight").size(), 2u);
    EXPECT_EQ(countOps(machine, "setFrame", "guide"), 1u);
    advanceTo(2160);
    EXPECT_TRUE(stripWindow().visible);
}

// After the three-second fallback the card has gone to waiting without a window to fly to;
// when System Settings shows up after all, the strip goes onto it at once.
TEST_F(TrackingTest, AWindowAfterTheFallbackGetsTheStripAtOnce) {
    shown(oneCard());
    card(0).button->click();
    advanceTo(3120);
    ASSERT_EQ(card(0).state(), CardState::waiting);
    openSettings(kSettingsTL);
    advanceTo(3240);
    EXPECT_TRUE(stripWindow().visible);
    EXPECT_TRUE(machine.windows_with_role("flight").empty());
    // The guide's one move was still to come, because the fallback had no window to stand beside.
    EXPECT_EQ(countOps(machine, "setFrame", "guide"), 1u);
}

TEST_F(TrackingTest, NoWindowListReadsWithoutACurrentCard) {
    openSettings(kSettingsTL);
    shown(twoCards());
    advanceTo(5000);
    EXPECT_EQ(machine.window_list_reads(), 0u);
    card(0).button->click();
    // One period after the click exactly one read has been made; the five seconds before it cost
    // none.
    advanceTo(5120);
    EXPECT_EQ(machine.window_list_reads(), 1u);
}

TEST_F(TrackingTest, AHiddenGuideWindowFliesNothingButTheStripStillBecomesReady) {
    openSettings(kSettingsTL);
    shown(oneCard());
    card(0).button->click();
    // Hidden after the click, the guide leaves the flight no card on the screen to start from.
    machine.order_out(guide->window);
    advanceTo(480);
    EXPECT_EQ(card(0).state(), CardState::waiting);
    EXPECT_TRUE(machine.windows_with_role("flight").empty());
    // The 450 ms still pass without a flight: 480 + 450 = 930, so the strip shows with the sample
    // at 960.
    advanceTo(960);
    EXPECT_TRUE(stripWindow().visible);
}

TEST_F(TrackingTest, SystemSettingsAtTheRightEdgePutsTheGuideOnItsLeft) {
    openSettings({700, 100, 700, 600});  // right edge at 1400 of 1440
    shown(oneCard());
    card(0).button->click();
    advanceTo(480);
    tp::Rect f = guideWindow().frame;
    // Only 40 points are free to the right of System Settings, so the guide ends 24 left of it, at
    // 676. Its top lies 60 below that window's top: 900 - 100 = 800, less 60 is 740.
    EXPECT_EQ(f.max_x(), 700 - 24);
    EXPECT_EQ(f.max_y(), 900 - 100 - 60);
}

}  // namespace
