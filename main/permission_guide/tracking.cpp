// Following the System Settings window while a card is current: the strip laid over its
// permission list, the card's flight to the strip and the guide's place beside it.
#include <algorithm>

#include "geometry.h"
#include "guide.h"
#include "render.h"

namespace tessel_guide {

namespace {
using namespace std::chrono_literals;
using namespace tessel_platform;

constexpr Duration kFallback = 3s;
constexpr Duration kFadeDuration = 180ms;
// The first sight of a frame sets the count to 0 and the test is "greater than", so a window
// counts as settled on the third repeat of the same frame.
constexpr int kSettledTicks = 2;
constexpr double kFlightAlpha = 0.95;
}  // namespace

// Gives no frame when the application is not running, the window list cannot be read or the list
// has no suitable window of the first running instance. track treats all of these alike, as no
// window.
std::optional<Rect> Guide::settingsWindowFrame() const {
    auto apps = s_.platform.workspace.running_applications(s_.settingsBundle);
    if (apps.empty()) return std::nullopt;
    auto list = s_.platform.windows.window_list(window_list_option::on_screen_only |
                                                window_list_option::exclude_desktop_elements);
    if (!list) return std::nullopt;
    auto bounds = settingsWindowBounds(*list, apps.front().pid);
    if (!bounds) return std::nullopt;
    return toCocoa(*bounds, s_.platform.windows.screens());
}

// Waiting for the window to settle matters only before the flight; after it, or once three seconds
// have passed, the strip follows a window that is still moving.
bool Guide::ready() const {
    return flown || s_.loop.now() - begunAt > kFallback;
}

// One tick of the following. Without a window it hides the strip and either gives up the wait or
// falls back; with one it waits for the frame to settle and then passes it to updateStrip.
void Guide::track() {
    if (ended_ || !current) return;
    auto& windows = s_.platform.windows;
    auto found = settingsWindowFrame();
    if (!found) {
        windows.order_out(strip);
        if (settingsSeen) {
            // The window had been seen and is gone now, so the card returns to its starting state
            // and can be clicked again.
            current->apply(CardState::idle);
            current->button->enabled = true;
            stopWaiting();
        } else if (!flown && s_.loop.now() - begunAt > kFallback) {
            // No window turned up in time. The card counts as flown without any flight, so
            // updateStrip will not start one if the window appears later.
            flown = true;
            current->apply(CardState::waiting);
            current->button->enabled = true;
        }
        return;
    }
    const Rect& f = *found;
    if (!settingsSeen) {
        settingsSeen = true;
        s_.events.log(sightingMessage(f));
        // The card already went to the strip without a window to fly to; the strip may
        // show as soon as the window is there.
        if (flown && stripReadyAt == Instant::max()) stripReadyAt = s_.loop.now();
    }
    bool settled = false;
    if (lastSettingsFrame && *lastSettingsFrame == f) {
        settled = ++settingsStableTicks > kSettledTicks;
    } else {
        lastSettingsFrame = f;
        // Any change of the frame starts the count again, so a window being dragged or resized
        // does not settle.
        settingsStableTicks = 0;
    }
    if (!settled && !ready()) {
        windows.order_out(strip);
        return;
    }
    updateStrip(f);
}

void Guide::updateStrip(const Rect& f) {
    auto& windows = s_.platform.windows;
    Rect target = stripTarget(f, stripView_->fittingHeight());
    if (!flown) {
        // The picture for the flight has to be taken before the card changes to waiting, or the
        // waiting look would fly.
        flown = true;
        flyCard(*current, target);
        current->apply(CardState::waiting);
        current->button->enabled = true;
        // Holds the strip back until the flying picture has arrived at its place.
        stripReadyAt = s_.loop.now() + flyDuration;
    }
    if (!placedBesideSettings) {
        // While this flag is set, later ticks leave the guide where it is, even when the settings
        // window moves.
        placedBesideSettings = true;
        placeBeside(f);
    }
    // The strip is moved and laid out only when its target changed, so ticks over a resting window
    // cost neither.
    if (windows.frame(strip) != target) {
        windows.set_frame(strip, target, false);
        stripView_->layout(target.size());
    }
    bool show = frontmostCounts() && s_.loop.now() >= stripReadyAt;
    if (show && !windows.is_visible(strip)) windows.order_front(strip);
    if (!show && windows.is_visible(strip)) windows.order_out(strip);
}

// This program counts as well as the settings application, so clicking the guide does not make the
// strip vanish. With no frontmost application known the strip stays hidden.
bool Guide::frontmostCounts() const {
    auto front = s_.platform.workspace.frontmost_application();
    if (!front) return false;
    return front->bundle_id == s_.settingsBundle || front->pid == s_.platform.app.process_id();
}

void Guide::flyCard(CardView& card, const Rect& target) {
    auto& windows = s_.platform.windows;
    // The flight is only decoration: with a hidden guide or no picture it is skipped, and the
    // caller still moves the card to waiting.
    if (!windows.is_visible(window)) return;
    auto picture = cacheDisplay(card, s_.backingScale);
    if (!picture) return;
    // The card's place on screen: content coordinates are flipped, the window's are not.
    Rect win = windows.frame(window);
    // In flipped content y grows downwards. For a window at y 200 with height 600 and a card from
    // 50 to 130, the card's bottom edge on screen is 200 + 600 - 130 = 670.
    Rect inContent = card.frameInRoot();
    Rect start{win.x + inContent.x, win.y + win.height - inContent.max_y(), inContent.width,
               inContent.height};
    WindowId flight = windows.create_window(
        {WindowKind::borderless, style_mask::borderless, false, "flight"}, start);
    WindowStyle style;
    style.opaque = false;
    style.clear_background = true;
    style.has_shadow = true;
    style.level = WindowLevel::floating;
    style.ignores_mouse = true;
    style.released_when_closed = false;
    windows.configure(flight, style);
    windows.set_content_picture(flight,
                                {double(picture->pixelWidth()), double(picture->pixelHeight())});
    windows.order_front(flight);
    windows.animate(flight, {flightDestination(start, target), kFlightAlpha,
                             std::chrono::duration_cast<std::chrono::milliseconds>(flyDuration)});
    // Runs in sequence: the fade begins when the flight time is over, and the window is taken off
    // the screen when the fade time has passed as well. The window id is captured by value because
    // the local is gone by then.
    schedule(flyDuration, [this, &windows, flight] {
        windows.animate(flight,
                        {std::nullopt, 0.0,
                         std::chrono::duration_cast<std::chrono::milliseconds>(kFadeDuration)});
        schedule(kFadeDuration, [&windows, flight] { windows.order_out(flight); });
    });
}

// Keeps the guide's size and changes only its place, within the visible part of the screen chosen
// for the settings window. With no such screen the guide stays put.
void Guide::placeBeside(const Rect& f) {
    auto& windows = s_.platform.windows;
    auto screen = screenFor(f, windows.screens(), windows.main_screen());
    if (!screen) return;
    Rect frame = windows.frame(window);
    windows.set_frame(window, besideFrame(f, frame.size(), screen->visible_frame), true);
}

}  // namespace tessel_guide
