/*
 * Stateless calculations on rectangles for placing the guide's windows relative to another window.
 * Bounds from the window list start at the top left; toCocoa() flips them, and stripTarget() and
 * besideFrame() then expect y to grow upwards. In that space min_y is a bottom edge and max_y a
 * top edge.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "platform/json_number.h"

namespace tessel_guide {

namespace {

std::optional<Rect> boundsRect(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    double v[4];
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        auto it = j.find(keys[i]);
        if (it == j.end() || !it->is_number()) return std::nullopt;
        v[i] = it->get<double>();
    }
    return Rect{v[0], v[1], v[2], v[3]};
}

}  // namespace

// On a primary screen 900 high, a rectangle with y 100 and height 500 gets y 900 - 600 = 300.
Rect toCocoa(const Rect& r, const std::vector<Screen>& screens) {
    double h = screens.empty() ? 0 : screens.front().frame.height;
    return {r.min_x(), h - r.max_y(), r.width, r.height};
}

std::optional<Rect> settingsWindowBounds(const nlohmann::json& list, int pid) {
    using namespace tessel_platform;
    if (!list.is_array()) return std::nullopt;
    // Checked in a pass of its own, so one malformed entry rejects the whole list even when a
    // match stands before it.
    for (const auto& entry : list) {
        if (!entry.is_object()) return std::nullopt;  // not a list of dictionaries
    }
    for (const auto& entry : list) {
        auto owner = entry.find(kWindowOwnerPID);
        if (owner == entry.end()) continue;
        auto ownerPid = tessel_platform::lossless_int64(*owner);
        if (!ownerPid || *ownerPid < std::numeric_limits<std::int32_t>::min() ||
            *ownerPid > std::numeric_limits<std::int32_t>::max() || *ownerPid != pid) {
            continue;
        }
        auto layer = entry.find(kWindowLayer);
        if (layer == entry.end() ||
            tessel_platform::lossless_int64(*layer) != std::optional<std::int64_t>(0))
            continue;
        auto bounds = entry.find(kWindowBounds);
        if (bounds == entry.end()) continue;
        auto rect = boundsRect(*bounds);
        // Written as negated comparisons so that a NaN size is rejected too; exactly 400 by 300
        // also fails.
        if (!rect || !(rect->width > 400) || !(rect->height > 300)) continue;
        return rect;
    }
    return std::nullopt;
}

double roundHalfAway(double v) {
    return std::round(v);
}

Rect stripTarget(const Rect& f, double stripHeight) {
    // A width of 1000 gives a sidebar of 314 and a strip of 1000 - 314 - 28 = 658; at 600 the
    // share is 188, so the minimum of 200 applies and the strip is 372.
    double sidebar = std::max(200.0, roundHalfAway(f.width * 0.314));
    return {f.min_x() + sidebar + 14, f.min_y() + 14, f.width - sidebar - 28, stripHeight};
}

Rect flightDestination(const Rect& a, const Rect& t) {
    double h = a.height * 0.8;
    double w = std::min(t.width, a.width * 0.8);
    return {t.min_x(), t.mid_y() - 0.5 * h, w, h};
}

Rect besideFrame(const Rect& f, Size window, const Rect& v) {
    double w = window.width;
    double h = window.height;
    double x = f.max_x() + 24;
    // The left side is taken without testing that it fits; the clamping below then pulls the
    // window back into the visible frame, where it may overlap System Settings.
    if (x + w > v.max_x()) x = f.min_x() - 24 - w;
    double y = f.max_y() - 60 - h;
    // The upper limit wins when the window is larger than the visible frame.
    x = std::min(std::max(x, v.min_x()), v.max_x() - w);
    y = std::min(std::max(y, v.min_y()), v.max_y() - h);
    return {x, y, w, h};
}

std::optional<Screen> screenFor(const Rect& f, const std::vector<Screen>& screens,
                                const std::optional<Screen>& mainScreen) {
    for (const auto& s : screens) {
        if (s.frame.intersects(f)) return s;
    }
    return mainScreen;
}

std::string sightingMessage(const Rect& f) {
    auto whole = [](double v) { return static_cast<long long>(std::trunc(v)); };
    return fmt::format("System Settings window at {},{} {}x{}", whole(f.x), whole(f.y),
                       whole(f.width), whole(f.height));
}

Point anchoredOrigin(const Rect& anchor, Size window) {
    return {anchor.mid_x() - window.width * 0.5, anchor.mid_y() - window.height * 0.5 + 40};
}

}  // namespace tessel_guide
