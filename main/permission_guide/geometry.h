// The geometry of following the System Settings window: coordinates, the window-list
// filter, the strip's place, the flight and the place beside System Settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/guide_windows.h"
#include "protocol.h"

namespace tessel_guide {

using tessel_platform::Screen;

// A rectangle of the top-left-origin space (window list, anchor) in bottom-left-origin
// screen coordinates, flipped at the height of the primary screen (0 without screens).
Rect toCocoa(const Rect& topLeft, const std::vector<Screen>& screens);

// The first entry of the window list (front to back) that belongs to process `pid`, lies in
// layer 0 and is wider than 400 and taller than 300: its bounds, still top-left origin.
std::optional<Rect> settingsWindowBounds(const nlohmann::json& windowList, int pid);

// Halves away from zero.
double roundHalfAway(double v);

// Where the strip goes: over the bottom of the pane right of the sidebar, 14 in from its
// left, right and bottom edges, `stripHeight` tall.
Rect stripTarget(const Rect& settingsFrame, double stripHeight);

// Where the card's picture lands: 0.8 of its height, 0.8 of its width but no wider than the
// strip, at the strip's left edge, centred on the strip's middle.
Rect flightDestination(const Rect& start, const Rect& target);

// The guide window's frame beside System Settings: 24 to its right, else 24 to its left, top
// edge 60 below System Settings' top, fitted into the visible frame `visible`.
Rect besideFrame(const Rect& settingsFrame, Size window, const Rect& visible);

// The screen for `besideFrame`: the first whose frame meets the System Settings frame, else
// the main screen.
std::optional<Screen> screenFor(const Rect& settingsFrame, const std::vector<Screen>& screens,
                                const std::optional<Screen>& mainScreen);

// "System Settings window at X,Y WxH", each number cut to a whole number toward zero.
std::string sightingMessage(const Rect& settingsFrame);

// The guide window's origin over the main program's window (both bottom-left origin): centred
// across it, its middle 40 above the anchor's middle.
Point anchoredOrigin(const Rect& anchor, Size window);

}  // namespace tessel_guide
