// A guide on a fresh simulated machine in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "fixtures.h"
#include "guide.h"
#include "platform/sim/guide_machine.h"
#include "platform/sim/guide_virtual_run_loop.h"

namespace guide_test {

using namespace std::chrono_literals;
using tessel_platform::VirtualClock;
using tessel_platform::sim::GuideMachine;
using tessel_platform::sim::VirtualRunLoop;

// Keeps each event line with the virtual time it was written at.
class TimedSink final : public EventSink {
  public:
    // Keeps a reference, so the clock must outlive the sink. In GuideFixture it does, since the
    // clock is declared first and destroyed after the sink.
    explicit TimedSink(VirtualClock& clock) : clock_(clock) {}
    struct Line {
        std::int64_t ms;
        nlohmann::json event;
    };
    std::vector<Line> lines;

    // Each stored event must have an "event" string. The lookup runs on a const json object, where
    // a missing key is undefined behaviour rather than an empty name.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& l : lines)
            out.push_back(l.event["event"]);
        return out;
    }
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        for (auto& l : lines)
            out.push_back(l.event);
        return out;
    }

  protected:
    // Parsing here makes a line that is not valid JSON throw at the moment it is written.
    // Comparisons in the tests then see parsed values, so key order and spacing in the text do not
    // matter.
    void writeLine(std::string_view line) override {
        lines.push_back({clock_.millis_since({}), nlohmann::json::parse(line)});
    }

  private:
    VirtualClock& clock_;
};

struct GuideFixture : ::testing::Test {
    static constexpr int kSettingsPid = 501;

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    VirtualRunLoop loop{clock};
    GuideMachine machine;
    TimedSink events{*clock};
    FakeTextEngine text;
    Kit kit{text};
    std::optional<int> exitStatus;
    // Stays -1 until the guide calls its exit callback, so an exit at virtual time 0 can be told
    // from none.
    std::int64_t exitMs = -1;
    // Declared last so that it is destroyed first, while the loop, machine, sink and kit it was
    // built with are still alive.
    std::unique_ptr<Guide> guide;

    // A second call replaces the guide. The new one is constructed before the old one is
    // destroyed, so both exist for a moment on the same loop and machine.
    Guide& build(GuideSetup setup) {
        guide = std::make_unique<Guide>(
            std::move(setup), GuideServices{machine.platform(), loop, events, kit, [this](int s) {
                                                exitStatus = s;
                                                exitMs = ms();
                                            }});
        return *guide;
    }
    Guide& shown(GuideSetup setup) {
        build(std::move(setup)).show();
        return *guide;
    }

    std::int64_t ms() const { return clock->millis_since({}); }
    // Takes an absolute time, not a step: at 900 ms, advanceTo(1000) runs the loop for 100 ms. The
    // target must not lie before the current time, or the difference turns negative.
    void advanceTo(std::int64_t at) { loop.advance(std::chrono::milliseconds(at - ms())); }
    void grant(const std::string& kind) { machine.set_permission(kind, true); }
    CardView& card(std::size_t i) { return *guide->cards.at(i); }

    // System Settings running with one main window (top-left-origin bounds), in front.
    void openSettings(tessel_platform::Rect bounds = {100, 80, 1000, 700}, bool front = true) {
        // The process is added once, so a test may call this again with other bounds without
        // listing System Settings twice.
        if (machine.running_applications("com.apple.systempreferences").empty()) {
            machine.add_running_app({kSettingsPid, "com.apple.systempreferences"});
        }
        moveSettings(bounds);
        if (front) machine.set_frontmost(kSettingsPid);
    }
    // Replaces the whole list of other windows, so System Settings has exactly one window
    // afterwards, however often it is moved.
    void moveSettings(tessel_platform::Rect b) {
        machine.set_other_windows(nlohmann::json::array(
            {{{"kCGWindowOwnerPID", kSettingsPid},
              {"kCGWindowLayer", 0},
              {"kCGWindowBounds",
               {{"X", b.x}, {"Y", b.y}, {"Width", b.width}, {"Height", b.height}}}}}));
    }
    // Removes the window but leaves the process in the list of running applications.
    void closeSettings() { machine.set_other_windows(nlohmann::json::array()); }

    const tessel_platform::sim::SimWindow& stripWindow() { return machine.window(guide->strip); }
    const tessel_platform::sim::SimWindow& guideWindow() { return machine.window(guide->window); }
};

}  // namespace guide_test
