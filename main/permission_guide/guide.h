// The guide controller: walks the user through one card per missing permission, follows the
// System Settings window, polls the permissions and reports each grant on standard output.
// Everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_view.h"
#include "event_sink.h"
#include "guide_window.h"
#include "platform/guide_platform.h"
#include "platform/guide_run_loop.h"
#include "protocol.h"
#include "strip_view.h"

namespace tessel_guide {

using tessel_platform::Duration;
using tessel_platform::Instant;
using tessel_platform::TimerId;
using tessel_platform::WindowId;

// What the guide works with, all owned by the program entry.
struct GuideServices {
    tessel_platform::GuidePlatform platform;
    tessel_platform::GuideRunLoop& loop;
    EventSink& events;
    const Kit& kit;
    // Ends the process with the status; in the program it does not return.
    std::function<void(int)> endProcess;
    // The bundle identifier by which System Settings is recognised.
    std::string settingsBundle = "com.apple.systempreferences";
    // Pixels per point of bitmaps made of views (the backing scale of the guide's windows).
    double backingScale = 2.0;
};

class Guide {
  public:
    static constexpr Duration flyDuration = std::chrono::milliseconds(450);

    // Builds the guide window and the strip panel without showing them, and sets every card
    // whose permission is already granted to done, without an event.
    Guide(Setup setup, GuideServices services);
    // Stops its timers and delayed steps.
    ~Guide();
    Guide(const Guide&) = delete;
    Guide& operator=(const Guide&) = delete;

    // The cards that still need the user, in card order.
    std::vector<CardView*> remaining() const;

    void show();
    void focus();
    // Puts a card into the relaunch step: the first card of that kind, the first card when
    // no kind is given; a kind that no card has changes nothing.
    void showRelaunch(const std::optional<std::string>& kind);

    // Actions of the buttons and the window.
    void startClicked();
    void allowClicked(PillButton* button);
    void relaunchClicked();
    void laterClicked();
    void windowWillClose();

    void begin(CardView& card);
    void stopWaiting();
    void checkTrust();
    void finishAll();
    void showRelaunchHint();
    void quit(const std::string& reason);

    // Following System Settings (one sample every 0.12 s while a card is current).
    void track();
    void flyCard(CardView& card, const Rect& target);
    void placeBeside(const Rect& settingsFrame);
    std::optional<Rect> settingsWindowFrame() const;

    // Draws the window in its successive states and the strip into PNG files in `folder`.
    void snapshot(const std::string& folder);

    // Lays the window content out again; the window keeps its size.
    void layoutContent();

    // --- state --------------------------------------------------------------------------
    const Setup setup;
    WindowId window = 0;
    std::vector<CardView*> cards;
    PillButton* startButton = nullptr;
    View* footer = nullptr;
    BoxView* allDone = nullptr;
    Label* allDoneText = nullptr;
    WindowId strip = 0;
    TimerId trackTimer = 0;
    TimerId trustTimer = 0;
    CardView* current = nullptr;
    bool sequential = false;
    bool settingsSeen = false;
    bool placedBesideSettings = false;
    bool flown = false;
    Instant begunAt;
    Instant stripReadyAt = Instant::max();
    std::optional<Rect> lastSettingsFrame;
    int settingsStableTicks = 0;
    bool finished = false;
    bool needsRelaunch = false;

    // The views of the two windows.
    const GuideContent& content() const { return content_; }
    StripView* stripView() const { return stripView_.get(); }
    // The process has been told to end; nothing is done after that.
    bool ended() const { return ended_; }

  private:
    void wire();
    void configureWindows();
    void arriveNext(CardView& next);
    bool ready() const;
    void updateStrip(const Rect& settingsFrame);
    bool frontmostCounts() const;
    bool capture(const View& view, const std::string& folder, const char* name);
    bool trusted(const CardView& card) const;
    // A delayed step of the guide on the main queue, stopped with the guide.
    void schedule(Duration delay, std::function<void()> step);

    GuideServices s_;
    GuideContent content_;
    std::unique_ptr<StripView> stripView_;
    bool ended_ = false;
    // Counts begin() calls, so that a delayed step can tell whether the user was quicker.
    std::uint64_t begins_ = 0;
    std::vector<TimerId> steps_;
};

}  // namespace tessel_guide
