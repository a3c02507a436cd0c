/*
 * Drives the guide as a set of cards with at most one current card. begin() opens a card's
 * settings pane and starts the tracking timer; a second timer runs checkTrust(), which resolves
 * cards whose permission has arrived and, in a sequential run, leads to the next one. When no card
 * remains, finishAll() shows the closing bar and schedules the end. quit() is the common exit and
 * sets ended_, after which clicks and polls do nothing. Timers and delayed steps capture this, so
 * the destructor cancels them.
 */
#include "guide.h"

#include <algorithm>
#include <cctype>

#include "geometry.h"
#include "probes.h"
#include "window_content.h"

namespace tessel_guide {

namespace {

using namespace std::chrono_literals;
using namespace tessel_platform;

constexpr Duration kTrustPeriod = 500ms;
constexpr Duration kTrackPeriod = 120ms;
constexpr Duration kNextCardDelay = 800ms;
constexpr Duration kAutoQuitDelay = 2500ms;

// A URL the workspace can be handed: a scheme, then only characters a URL may carry, with
// well-formed percent escapes.
bool parsesAsUrl(const std::string& text) {
    // Tests the shape only: "x-a:b%20c" passes, "a:b c" fails on the space, and "a:b%2" fails
    // because two hex digits must follow the percent sign.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = text[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    static const std::string allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!std::isalnum(c) && allowed.find(char(c)) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

Guide::Guide(Setup setupIn, GuideServices services)
    : setup(std::move(setupIn)), s_(std::move(services)) {
    begunAt = s_.loop.now();
    auto& windows = s_.platform.windows;
    window = windows.create_window(
        {WindowKind::window,
         style_mask::titled | style_mask::closable | style_mask::full_size_content_view, true,
         "guide"},
        {0, 0, 400, 300});
    content_ = buildGuideContent(s_.kit, setup);
    cards = content_.cards;
    startButton = content_.startButton;
    footer = content_.footer;
    allDone = content_.allDone;
    allDoneText = content_.allDoneText;
    strip = windows.create_window(
        {WindowKind::panel, style_mask::nonactivating_panel, false, "strip"}, {0, 0, 400, 104});
    wire();
    configureWindows();
}

Guide::~Guide() {
    s_.loop.cancel(trackTimer);
    s_.loop.cancel(trustTimer);
    for (TimerId id : steps_)
        s_.loop.cancel(id);
}

void Guide::schedule(Duration delay, std::function<void()> step) {
    // Ids of steps that have already run are dropped, so the list holds just what the destructor
    // still has to cancel.
    std::erase_if(steps_, [&](TimerId id) { return !s_.loop.scheduled(id); });
    steps_.push_back(s_.loop.after(delay, std::move(step)));
}

void Guide::wire() {
    for (CardView* card : cards) {
        PillButton* allow = card->button;
        allow->action = [this, allow] { allowClicked(allow); };
        card->relaunchButton->action = [this] { relaunchClicked(); };
        if (trusted(*card)) card->apply(CardState::done);
    }
    startButton->action = [this] { startClicked(); };
    content_.later->action = [this] { laterClicked(); };
}

void Guide::configureWindows() {
    auto& windows = s_.platform.windows;
    WindowStyle guideStyle;
    guideStyle.appearance = "aqua";
    guideStyle.titlebar_transparent = true;
    guideStyle.title_hidden = true;
    guideStyle.movable_by_background = true;
    guideStyle.level = WindowLevel::floating;
    guideStyle.released_when_closed = false;
    guideStyle.background_rgb = rgbOf(Palette::page);
    guideStyle.miniaturize_button = false;
    guideStyle.zoom_button = false;
    windows.configure(window, guideStyle);
    windows.set_will_close_handler(window, [this] { windowWillClose(); });
    windows.set_content(window, windowContent(*content_.box));
    Size size = content_.layout();
    windows.set_content_size(window, size);

    stripView_ = std::make_unique<StripView>(s_.kit, setup, s_.platform.drag);
    WindowStyle stripStyle;
    stripStyle.appearance = "aqua";
    stripStyle.opaque = false;
    stripStyle.clear_background = true;
    stripStyle.has_shadow = true;
    stripStyle.level = WindowLevel::floating;
    stripStyle.hides_on_deactivate = false;
    stripStyle.collection_behavior = collection::transient | collection::full_screen_auxiliary;
    windows.configure(strip, stripStyle);
    windows.set_content(strip, windowContent(*stripView_));
    stripView_->layout({400, 104});
}

bool Guide::trusted(const CardView& card) const {
    return isTrusted(s_.platform.permissions, card.item.kind);
}

void Guide::layoutContent() {
    content_.layout();
}

std::vector<CardView*> Guide::remaining() const {
    std::vector<CardView*> out;
    for (CardView* c : cards) {
        if (!isResolved(c->state())) out.push_back(c);
    }
    return out;
}

void Guide::show() {
    auto& windows = s_.platform.windows;
    if (!setup.anchor) {
        windows.center(window);
    } else {
        // Only the origin moves; the frame keeps the size set in configureWindows(), and the
        // anchor is flipped first because window origins count from the bottom left.
        Rect frame = windows.frame(window);
        Point origin = anchoredOrigin(toCocoa(*setup.anchor, windows.screens()), frame.size());
        windows.set_frame(window, {origin.x, origin.y, frame.width, frame.height}, false);
    }
    s_.platform.app.activate(true);
    windows.make_key_and_order_front(window);
    // Polling starts here, not in the constructor; when everything was granted beforehand, the
    // first tick after 500 ms leads straight to finishAll().
    trustTimer = s_.loop.every(kTrustPeriod, [this] { checkTrust(); });
}

void Guide::focus() {
    if (ended_) return;
    s_.platform.app.activate(true);
    s_.platform.windows.make_key_and_order_front(window);
}

void Guide::showRelaunch(const std::optional<std::string>& kind) {
    if (ended_ || cards.empty()) return;
    CardView* card = cards.front();
    if (kind) {
        auto it = std::find_if(cards.begin(), cards.end(),
                               [&](CardView* c) { return c->item.kind == *kind; });
        // The main program only asks this after a grant of that kind; a kind no card has is
        // stale, and marking some other card would count a missing permission as resolved.
        if (it == cards.end()) return;
        card = *it;
    }
    needsRelaunch = true;
    // A card in the relaunch state counts as resolved, so checkTrust() skips it from now on and
    // sends no granted event for it.
    card->apply(CardState::relaunch);
    // A resolved card is not worked on any more; tracking would otherwise turn it back.
    if (card == current) stopWaiting();
    if (finished) showRelaunchHint();
    focus();
}

void Guide::startClicked() {
    if (ended_) return;
    auto open = remaining();
    if (open.empty()) return;
    sequential = true;
    begin(*open.front());
}

void Guide::allowClicked(PillButton* pressed) {
    if (ended_) return;
    auto it =
        std::find_if(cards.begin(), cards.end(), [&](CardView* c) { return c->button == pressed; });
    if (it == cards.end()) return;
    // A click on one card ends the sequential run: after its grant no other card starts by itself.
    sequential = false;
    begin(**it);
}

void Guide::begin(CardView& card) {
    // Counted before anything else, so a step waiting in arriveNext() sees that a card was started
    // and gives way.
    ++begins_;
    if (current && current != &card) {
        if (current->state() == CardState::waiting) current->apply(CardState::idle);
        // The card given up is idle again and can be started once more.
        if (!isResolved(current->state())) current->button->enabled = true;
    }
    current = &card;
    startButton->hidden = true;
    card.button->enabled = false;
    flown = false;
    begunAt = s_.loop.now();
    stripReadyAt = Instant::max();
    lastSettingsFrame.reset();
    settingsStableTicks = 0;
    settingsSeen = false;
    stripView_->show(card.item);
    if (parsesAsUrl(card.item.paneUrl)) s_.platform.workspace.open_url(card.item.paneUrl);
    // The old timer is cancelled before its id is overwritten; otherwise two would run and only
    // one could be stopped.
    s_.loop.cancel(trackTimer);
    trackTimer = s_.loop.every(kTrackPeriod, [this] { track(); });
}

// Leaves card states alone: callers resolve the card before calling. sequential is cleared, which
// is why checkTrust() saves it first. The start button comes back only when the guide has two or
// more cards and one is still open.
void Guide::stopWaiting() {
    current = nullptr;
    sequential = false;
    s_.loop.cancel(trackTimer);
    s_.platform.windows.order_out(strip);
    startButton->hidden = !(!remaining().empty() && cards.size() >= 2);
}

void Guide::checkTrust() {
    if (ended_ || finished) return;
    // remaining() returns a fresh list, so changing states inside the loop does not disturb it. If
    // cards 1 and 2 of three are granted in one tick of a sequential run, card 1 makes card 2
    // current, then card 2 resolves in the same pass and makes card 3 current; the delayed step
    // for card 2 then finds another current card and does nothing.
    for (CardView* card : remaining()) {
        if (!trusted(*card)) continue;
        card->apply(CardState::done);
        s_.events.emit({{"event", "granted"}, {"kind", card->item.kind}});
        if (card != current) continue;
        bool wasSequential = sequential;
        stopWaiting();
        if (!wasSequential) continue;
        auto open = remaining();
        if (!open.empty()) arriveNext(*open.front());
    }
    if (remaining().empty()) finishAll();
}

void Guide::arriveNext(CardView& next) {
    sequential = true;
    // Made current before the delay, so a grant arriving during it is still treated as part of the
    // run.
    current = &next;
    std::uint64_t beginsThen = begins_;
    CardView* card = &next;
    schedule(kNextCardDelay, [this, card, beginsThen] {
        // The user may have started a card meanwhile (this one included); then the step
        // has nothing left to do.
        if (ended_ || begins_ != beginsThen) return;
        if (current == card && card->state() == CardState::idle) begin(*card);
    });
}

void Guide::finishAll() {
    if (finished) return;
    finished = true;
    s_.loop.cancel(trustTimer);
    stopWaiting();
    startButton->hidden = true;
    footer->hidden = true;
    allDone->hidden = false;
    if (needsRelaunch) showRelaunchHint();
    s_.events.emit({{"event", "allGranted"}});
    // needsRelaunch is read when the delay ends, since showRelaunch() can set it meanwhile; the
    // window then stays open until a button or a close ends it.
    schedule(kAutoQuitDelay, [this] {
        if (!needsRelaunch) quit("granted");
    });
}

void Guide::showRelaunchHint() {
    footer->hidden = true;
    startButton->hidden = true;
    allDone->hidden = false;
    allDone->setFill(Palette::warnLight);
    allDoneText->setText(setup.texts.relaunchHint);
    allDoneText->color = Palette::warn;
    // The label is centred by its measured width, so the new text needs a fresh layout.
    layoutContent();
}

// ended_ is set before endProcess, so a close of the window or another click that follows stops at
// the guard, and closed is sent once.
void Guide::quit(const std::string& reason) {
    if (ended_) return;
    s_.events.emit({{"event", "closed"}, {"reason", reason}});
    s_.platform.windows.order_out(strip);
    ended_ = true;
    s_.loop.cancel(trackTimer);
    s_.loop.cancel(trustTimer);
    s_.endProcess(0);
}

void Guide::relaunchClicked() {
    if (ended_) return;
    // The relaunch event goes out before closed, so the reader knows of the request when the end
    // is announced.
    s_.events.emit({{"event", "relaunch"}});
    quit("granted");
}

void Guide::laterClicked() {
    quit("later");
}

void Guide::windowWillClose() {
    // finished stays false while a card is open, so closing early is reported like the later
    // button.
    quit(finished ? "granted" : "later");
}

}  // namespace tessel_guide
