// The guide's card flow in virtual time: what each card does, what is written, and when the
// guide ends.
#include "guide_fixture.h"

using namespace guide_test;
using nlohmann::json;
namespace tp = tessel_platform;

namespace {

const char* kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
const char* kInputMonitoringPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

using FlowTest = GuideFixture;

// The permission is granted before build, so the constructor itself must find it. A permission
// that was already there marks its card done but writes no event, because nothing changed while
// the guide was open.
TEST_F(FlowTest, BuildsItsWindowsHiddenAndMarksGrantedCardsDoneWithoutAnEvent) {
    grant("inputMonitoring");
    build(twoCards());
    EXPECT_EQ(card(0).state(), CardState::idle);
    EXPECT_EQ(card(1).state(), CardState::done);
    EXPECT_EQ(guide->remaining(), std::vector<CardView*>{&card(0)});
    EXPECT_TRUE(events.lines.empty());

    const auto& w = guideWindow();
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.window_class.style_mask, 0x8003u);
    EXPECT_TRUE(w.window_class.can_become_key);
    EXPECT_EQ(w.style.level, tp::WindowLevel::floating);
    EXPECT_EQ(w.style.appearance, "aqua");
    EXPECT_EQ(w.style.background_rgb, 0xF7F9FCu);
    EXPECT_TRUE(w.style.titlebar_transparent && w.style.title_hidden);
    EXPECT_FALSE(w.style.miniaturize_button || w.style.zoom_button || w.style.released_when_closed);
    EXPECT_EQ(w.frame.width, 400);
    // The height is compared with the content's own height instead of a fixed number, so a change
    // in the card layout does not break this check.
    EXPECT_EQ(w.frame.height, guide->content().box->frame.height);
    EXPECT_FALSE(guide->startButton->hidden) << "granted cards still count for the start button";

    const auto& s = stripWindow();
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.window_class.style_mask, 128u);
    EXPECT_FALSE(s.window_class.can_become_key);
    EXPECT_EQ(s.style.collection_behavior, 264u);
    EXPECT_FALSE(s.style.hides_on_deactivate || s.style.opaque);
    // The strip never takes the keyboard from the guide.
    machine.make_key_and_order_front(guide->window);
    // The guide window is made key first. Ordering the strip front with the same call must then
    // leave the key window as it was, which rests on the strip's can_become_key being false.
    machine.make_key_and_order_front(guide->strip);
    EXPECT_EQ(machine.key_window(), guide->window);
}

TEST_F(FlowTest, ShowPlacesActivatesAndPollsEveryHalfSecond) {
    GuideSetup setup = oneCard();
    setup.anchor = tp::Rect{200, 100, 800, 600};  // top-left origin on a 900-high screen
    Guide& g = shown(setup);
    tp::Rect frame = guideWindow().frame;
    // The guide is centred on the anchor. Horizontally the middle is 200 + 800 / 2 = 600, less
    // half the guide's width of 400. Vertically the anchor's middle is 100 + 600 / 2 = 400 from
    // the top, which is 900 - 400 = 500 from the bottom; the window sits 40 above that middle.
    EXPECT_EQ(frame.x, 600 - 200);
    EXPECT_EQ(frame.y, 500 - frame.height / 2 + 40);
    EXPECT_TRUE(guideWindow().visible);
    EXPECT_EQ(machine.key_window(), g.window);
    EXPECT_EQ(machine.activation_count(), 1);
    EXPECT_EQ(machine.frontmost_application()->pid, machine.process_id());

    grant("accessibility");
    // The grant is made at 0 ms but is noticed by polling, so nothing may be written until the
    // first check at 500 ms.
    advanceTo(499);
    EXPECT_TRUE(events.lines.empty());
    advanceTo(500);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"granted", "allGranted"}));
}

TEST_F(FlowTest, WithoutAnAnchorTheWindowIsCentred) {
    shown(oneCard());
    ASSERT_FALSE(machine.journal().empty());
    bool centred = false;
    // Collects over the whole journal, since the centring may stand at any place among the other
    // operations.
    for (const auto& e : machine.journal())
        centred |= e["op"] == "center" && e["role"] == "guide";
    EXPECT_TRUE(centred);
}

// Follows one full run. Start is pressed at 100 ms, the first grant is seen at 1000, the second
// pane opens 800 ms later at 1800, the second grant is seen at 2000, and the guide closes 2500 ms
// after that at 4500. Checks one millisecond before a step pin down its delay.
TEST_F(FlowTest, StepByStepWithTwoCards) {
    shown(twoCards());
    advanceTo(100);
    guide->startButton->click();
    EXPECT_EQ(guide->current, &card(0));
    EXPECT_TRUE(guide->sequential);
    EXPECT_TRUE(guide->startButton->hidden);
    EXPECT_FALSE(card(0).button->enabled);
    EXPECT_EQ(machine.opened_urls(), std::vector<std::string>{kAccessibilityPane});
    openSettings();

    advanceTo(900);
    EXPECT_EQ(card(0).state(), CardState::waiting);
    // Granted between two checks, so the card changes at 1000 ms and not at 900.
    grant("accessibility");
    advanceTo(1000);  // the check at 1.0 s
    EXPECT_EQ(card(0).state(), CardState::done);
    EXPECT_FALSE(stripWindow().visible);
    EXPECT_FALSE(guide->startButton->hidden) << "shown again while the next card waits";
    // The next card becomes current at once but stays idle until its delayed start. In this gap
    // the user can still press a button, which the tests further down make use of.
    EXPECT_EQ(guide->current, &card(1));
    EXPECT_EQ(card(1).state(), CardState::idle);

    advanceTo(1799);
    EXPECT_EQ(machine.opened_urls().size(), 1u);
    advanceTo(1800);  // 0.8 s after the grant
    EXPECT_EQ(machine.opened_urls().back(), kInputMonitoringPane);
    EXPECT_TRUE(guide->startButton->hidden);
    EXPECT_FALSE(card(1).button->enabled);

    grant("inputMonitoring");
    advanceTo(2000);
    EXPECT_TRUE(guide->finished);
    EXPECT_TRUE(guide->footer->hidden);
    EXPECT_FALSE(guide->allDone->hidden);
    EXPECT_EQ(guide->allDone->fill(), Palette::okLight);

    // One millisecond before the automatic close, which is due 2500 ms after the last grant was
    // seen at 2000.
    advanceTo(4499);
    EXPECT_FALSE(exitStatus);
    advanceTo(6000);
    std::vector<std::pair<std::int64_t, json>> got;
    for (auto& l : events.lines) {
        // Log lines are dropped so that the comparison covers the permission and closing events
        // with their exact times, and does not depend on what is logged between them.
        if (l.event["event"] != "log") got.emplace_back(l.ms, l.event);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, json>>{
                       {1000, {{"event", "granted"}, {"kind", "accessibility"}}},
                       {2000, {{"event", "granted"}, {"kind", "inputMonitoring"}}},
                       {2000, {{"event", "allGranted"}}},
                       {4500, {{"event", "closed"}, {"reason", "granted"}}}}));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(exitMs, 4500);
}

// Pressing a card's own button leaves sequential off. Running on to 3000 ms goes well past the 800
// ms after which a sequential run would have opened the second pane, so a single opened URL shows
// that no next card was started.
TEST_F(FlowTest, AnAllowButtonStartsOneCardOnly) {
    shown(twoCards());
    card(0).button->click();
    EXPECT_FALSE(guide->sequential);
    grant("accessibility");
    advanceTo(3000);
    EXPECT_EQ(events.names(), std::vector<std::string>{"granted"});
    EXPECT_EQ(guide->current, nullptr);
    EXPECT_FALSE(guide->startButton->hidden);
    EXPECT_EQ(card(1).state(), CardState::idle);
    EXPECT_TRUE(card(1).button->enabled);
    EXPECT_EQ(machine.opened_urls().size(), 1u);
}

TEST_F(FlowTest, BothGrantedInOneCheck) {
    shown(twoCards());
    guide->startButton->click();
    advanceTo(700);
    // Granted in the opposite order to the cards. The events must still come in card order,
    // because one check finds both grants at 1000 ms.
    grant("inputMonitoring");
    grant("accessibility");
    advanceTo(1000);
    EXPECT_EQ(events.events(),
              (std::vector<json>{{{"event", "granted"}, {"kind", "accessibility"}},
                                 {{"event", "granted"}, {"kind", "inputMonitoring"}},
                                 {{"event", "allGranted"}}}));
    // Both grants were seen at 1000 ms, so the close is due at 1000 + 2500 = 3500.
    advanceTo(3499);
    EXPECT_FALSE(exitStatus);
    advanceTo(3500);
    EXPECT_EQ(events.lines.back().event, (json{{"event", "closed"}, {"reason", "granted"}}));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(machine.opened_urls().size(), 1u) << "no next card once everything is granted";
}

// Card 1 is granted while card 0 is being worked on. The grant is reported and card 1 is marked
// done, but the current card and the sequential run stay as they are, and allGranted is not
// written while card 0 is open.
TEST_F(FlowTest, AGrantOutsideTheCurrentCardLeavesTheFlowAlone) {
    shown(twoCards());
    guide->startButton->click();
    grant("inputMonitoring");
    advanceTo(500);
    EXPECT_EQ(events.events(),
              (std::vector<json>{{{"event", "granted"}, {"kind", "inputMonitoring"}}}));
    EXPECT_EQ(guide->current, &card(0));
    EXPECT_TRUE(guide->sequential);
    EXPECT_EQ(card(1).state(), CardState::done);
}

TEST_F(FlowTest, RelaunchBeforeEverythingIsDoneKeepsTheGuideOpenUntilTheUserActs) {
    shown(twoCards());
    grant("accessibility");
    advanceTo(500);
    // Showing the guide has already activated the application, so the count is compared with this
    // value and not with zero.
    int activations = machine.activation_count();
    guide->showRelaunch("accessibility");
    EXPECT_EQ(card(0).state(), CardState::relaunch);
    EXPECT_FALSE(card(0).relaunchButton->hidden);
    EXPECT_TRUE(guide->needsRelaunch);
    EXPECT_TRUE(guide->allDone->hidden) << "the hint waits for the last card";
    EXPECT_EQ(machine.activation_count(), activations + 1);

    grant("inputMonitoring");
    advanceTo(1000);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"granted", "granted", "allGranted"}));
    EXPECT_FALSE(guide->allDone->hidden);
    EXPECT_EQ(guide->allDone->fill(), Palette::warnLight);
    EXPECT_EQ(guide->allDoneText->text(), "权限已打开，重新打开一次Keyloft才会生效");
    EXPECT_EQ(guide->allDoneText->color, Palette::warn);
    // Without the relaunch request the guide would have closed at 1000 + 2500 = 3500 ms, so 20000
    // leaves ample room for a close that should not come.
    advanceTo(20000);
    EXPECT_FALSE(exitStatus) << "no automatic quit while a relaunch is asked for";

    card(0).relaunchButton->click();
    EXPECT_EQ(events.events().back(), (json{{"event", "closed"}, {"reason", "granted"}}));
    // Entries 0 to 2 are the two grants and allGranted. The relaunch event follows them and comes
    // before closed, which must stay last.
    EXPECT_EQ(events.names()[3], "relaunch");
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(FlowTest, RelaunchWithinTheAutomaticQuitStopsIt) {
    shown(twoCards());
    grant("accessibility");
    grant("inputMonitoring");
    advanceTo(500);
    ASSERT_TRUE(guide->finished);
    EXPECT_EQ(guide->allDoneText->text(), "全部就绪，2 秒后自动关闭");
    // Both grants were seen at 500 ms, so the automatic close is due at 3000. The relaunch request
    // comes 100 ms before it and must cancel a timer that is already running.
    advanceTo(2900);
    guide->showRelaunch("inputMonitoring");
    EXPECT_EQ(card(1).state(), CardState::relaunch);
    EXPECT_EQ(guide->allDone->fill(), Palette::warnLight);
    EXPECT_EQ(guide->allDoneText->text(), "权限已打开，重新打开一次Keyloft才会生效");
    advanceTo(10000);
    EXPECT_FALSE(exitStatus);
    // Closing by hand after everything was granted still gives the reason granted, even though a
    // relaunch was asked for and not done.
    machine.user_close(guide->window);
    EXPECT_EQ(events.events().back(), (json{{"event", "closed"}, {"reason", "granted"}}));
    EXPECT_EQ(exitStatus, 0);
}

// The kind must match exactly, so "Accessibility" with a capital finds no card here, while
// isTrusted would treat it as accessibility. Without a kind the first card is taken. When no card
// matches, the guide is not brought forward either.
TEST_F(FlowTest, RelaunchPicksTheCardByKind) {
    struct Case {
        std::optional<std::string> kind;
        std::optional<std::size_t> card;  // none: nothing changes
    } cases[] = {
        {"inputMonitoring", 1},          {"accessibility", 0}, {std::nullopt, 0},
        {"screen", std::nullopt},  // no card of that kind: no card is touched
        {"Accessibility", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(none)"));
        // Builds a new guide for each case, so the card states start at idle again. The machine is
        // kept, which is why the activation count is read after this line.
        shown(twoCards());
        int activations = machine.activation_count();
        guide->showRelaunch(c.kind);
        for (std::size_t i = 0; i < 2; ++i) {
            // An empty optional equals no index, so in the cases without a card both cards are
            // expected to be idle.
            EXPECT_EQ(card(i).state(), c.card == i ? CardState::relaunch : CardState::idle);
        }
        EXPECT_EQ(guide->needsRelaunch, c.card.has_value());
        EXPECT_EQ(machine.activation_count(), activations + (c.card ? 1 : 0));
    }
}

// The reason depends on whether everything was granted, not on how the user leaves. The link and
// the window's close button both give later while a card is open.
TEST_F(FlowTest, ClosingTheWindowOrLeavingLater) {
    struct Case {
        const char* name;
        bool allGranted;
        bool viaLink;
        const char* reason;
    } cases[] = {
        {"close before everything is done", false, false, "later"},
        {"later link", false, true, "later"},
        {"close after everything is done", true, false, "granted"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuideMachine fresh;
        // Swapping in an unused machine drops the permissions granted by the case before, which
        // would otherwise mark the new guide's cards done from the start.
        std::swap(machine, fresh);
        events.lines.clear();
        exitStatus.reset();
        shown(twoCards());
        if (c.allGranted) {
            grant("accessibility");
            grant("inputMonitoring");
        }
        // The clock runs on across the cases, so times are relative here. 600 ms is enough for the
        // check at 500 ms to see the grants, and too short for the automatic close to come first.
        advanceTo(ms() + 600);
        if (c.viaLink) {
            guide->content().later->click();
        } else {
            machine.user_close(guide->window);
        }
        EXPECT_EQ(events.events().back(), (json{{"event", "closed"}, {"reason", c.reason}}));
        EXPECT_EQ(exitStatus, 0);
        EXPECT_FALSE(stripWindow().visible);
        // The ten seconds that follow would bring out a timer that outlived the close, such as
        // polling or the automatic close, if it wrote another line or a second closed event.
        std::size_t lines = events.lines.size();
        advanceTo(ms() + 10000);
        EXPECT_EQ(events.lines.size(), lines) << "nothing comes after closed";
    }
}

// The user is quicker than the step that starts the next card by itself.
TEST_F(FlowTest, ACardIsNotStartedTwice) {
    for (bool viaStart : {false, true}) {
        SCOPED_TRACE(viaStart ? "start button" : "allow button");
        GuideMachine fresh;
        std::swap(machine, fresh);
        shown(twoCards());
        guide->startButton->click();
        grant("accessibility");
        advanceTo(ms() + 500);
        ASSERT_EQ(guide->current, &card(1));
        // The grant was seen 300 ms ago and the second card would start by itself after 800 ms, so
        // the press below comes 500 ms ahead of that step.
        advanceTo(ms() + 300);
        if (viaStart) {
            guide->startButton->click();
        } else {
            card(1).button->click();
        }
        EXPECT_EQ(machine.opened_urls().size(), 2u);
        // Tracking already runs because of the press. The next 1000 ms pass the moment of the
        // delayed start, which must then neither open the pane again nor replace this timer.
        TimerId track = guide->trackTimer;
        advanceTo(ms() + 1000);
        EXPECT_EQ(machine.opened_urls().size(), 2u) << "the pane is opened once";
        EXPECT_EQ(guide->trackTimer, track) << "tracking is not started over";
        card(1).button->click();
        EXPECT_EQ(machine.opened_urls().size(), 2u) << "a started card's button does nothing";
    }
}

// The grant is seen at 500 ms, so card 1 would start at 1300. Pressing card 2 at 900 ends the
// sequential run and must cancel that start. The two opened URLs are those of card 0 and card 2.
TEST_F(FlowTest, AnotherCardPressedBeforeTheNextOneStarts) {
    Item screen{"screen", "x-apple.systempreferences:screen", "lock.shield", "屏幕录制", "录屏"};
    shown(setupOf({accessibilityItem(), inputMonitoringItem(), screen}));
    guide->startButton->click();
    grant("accessibility");
    advanceTo(500);
    ASSERT_EQ(guide->current, &card(1));
    advanceTo(900);
    card(2).button->click();
    advanceTo(3000);
    EXPECT_EQ(guide->current, &card(2));
    EXPECT_FALSE(guide->sequential);
    EXPECT_EQ(card(1).state(), CardState::idle);
    EXPECT_TRUE(card(1).button->enabled);
    EXPECT_EQ(machine.opened_urls().back(), "x-apple.systempreferences:screen");
    EXPECT_EQ(machine.opened_urls().size(), 2u);
}

// A card that was started but never reached waiting must become usable again when another one is
// pressed. Going back to card 0 opens its pane a second time, which makes three URLs: card 0, card
// 1, card 0.
TEST_F(FlowTest, ACardLeftBeforeItFlewGetsItsButtonBack) {
    shown(twoCards());
    card(0).button->click();
    advanceTo(1000);  // no System Settings window yet, so card 0 is still idle
    ASSERT_EQ(card(0).state(), CardState::idle);
    card(1).button->click();
    EXPECT_EQ(guide->current, &card(1));
    EXPECT_EQ(card(0).state(), CardState::idle);
    EXPECT_TRUE(card(0).button->enabled);
    card(0).button->click();
    EXPECT_EQ(guide->current, &card(0));
    EXPECT_EQ(machine.opened_urls().size(), 3u);
}

// Same handover as above, but from the waiting state, which a card also reaches when no System
// Settings window turns up. It must return to idle, or its button would stay disabled.
TEST_F(FlowTest, AWaitingCardIsGivenBackWhenAnotherBegins) {
    shown(twoCards());
    card(0).button->click();
    advanceTo(3120);  // the fallback without a System Settings window
    ASSERT_EQ(card(0).state(), CardState::waiting);
    card(1).button->click();
    EXPECT_EQ(card(0).state(), CardState::idle);
    EXPECT_TRUE(card(0).button->enabled);
}

// The start button looks for the first card still open. Card 0 is done before the guide is shown,
// so card 1 is started. Once card 1 asks for a relaunch no open card is left, and a second press
// must not open another pane.
TEST_F(FlowTest, StartSkipsResolvedCardsAndDoesNothingWithoutOpenOnes) {
    grant("accessibility");
    shown(twoCards());
    guide->startButton->click();
    EXPECT_EQ(guide->current, &card(1));
    EXPECT_EQ(machine.opened_urls(), std::vector<std::string>{kInputMonitoringPane});
    guide->showRelaunch("inputMonitoring");
    EXPECT_EQ(guide->current, nullptr) << "a card in the relaunch step is not worked on";
    guide->startButton->click();
    EXPECT_EQ(machine.opened_urls().size(), 1u);
}

// With a single card the start button would only repeat that card's own button, so it is hidden
// before and after the grant. The grant is seen at 500 ms and the guide ends at 500 + 2500 = 3000.
TEST_F(FlowTest, OneCardHasNoStartButtonAndEndsWithItsGrant) {
    shown(oneCard());
    EXPECT_TRUE(guide->startButton->hidden);
    card(0).button->click();
    grant("accessibility");
    advanceTo(500);
    EXPECT_TRUE(guide->startButton->hidden);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"granted", "allGranted"}));
    advanceTo(3000);
    EXPECT_EQ(exitStatus, 0);
}

// A failed opening must not stop the card's own flow: it goes on to waiting just as it does when
// no System Settings window appears, so the permission can still be granted by another way.
TEST_F(FlowTest, APaneUrlThatDoesNotParseOpensNothingButTheCardStillRuns) {
    Item odd = accessibilityItem();
    odd.paneUrl = "not a url";
    shown(setupOf({odd}));
    card(0).button->click();
    EXPECT_TRUE(machine.opened_urls().empty());
    advanceTo(3120);
    EXPECT_EQ(card(0).state(), CardState::waiting);
}

}  // namespace
