/*
 * Applies the "displays" section of a machine's JSON through the setters of SimDisplays. The keys
 * are handled one by one: a missing or, for most, mistyped key leaves its setter uncalled and the
 * present state as it is. Within a screen, an unusable frame or UUID falls back by itself while
 * the other fields are kept.
 */
#include "platform/sim/sim_displays.h"

#include <algorithm>

#include "platform/sim/seed_value.h"

namespace tessel_platform::sim {

using nlohmann::json;

namespace {

std::optional<DisplayRect> rect_of(const json& value) {
    // A frame is taken whole or not at all: [0, 0, "1512", 982] is refused, and display_of uses
    // its default frame.
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    for (const auto& n : value)
        if (!n.is_number()) return std::nullopt;
    return DisplayRect{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                       value[3].get<double>()};
}

SimDisplays::Display display_of(const json& screen, std::uint32_t position) {
    SimDisplays::Display display;
    display.id = seed_value(screen, "id", position);
    if (auto uuid = screen.find("uuid"); uuid != screen.end() && uuid->is_string())
        display.uuid = uuid->get<std::string>();
    display.bounds = rect_of(screen.value("frame", json())).value_or(DisplayRect{0, 0, 1512, 982});
    display.scale = seed_value(screen, "scale", 2.0);
    display.name = seed_value(screen, "name", std::string());
    display.main = seed_value(screen, "main", false);
    if (auto desktops = screen.find("desktops"); desktops != screen.end() && desktops->is_array())
        for (const auto& desktop : *desktops)
            if (desktop.is_object())
                display.desktops.push_back({seed_value(desktop, "id", std::int64_t(0)),
                                            seed_value(desktop, "uuid", std::string())});
    return display;
}

}  // namespace

void seed_displays(SimDisplays& displays, const json& section) {
    if (!section.is_object()) return;
    if (auto screens = section.find("screens"); screens != section.end() && screens->is_array()) {
        std::vector<SimDisplays::Display> list;
        // The fallback id counts the screens accepted so far, so an entry that is no object uses
        // up no number: [{}, 5, {}] gives ids 1 and 2.
        for (const auto& screen : *screens)
            if (screen.is_object())
                list.push_back(display_of(screen, static_cast<std::uint32_t>(list.size() + 1)));
        // Windows without a placement look for a main display, so the first screen becomes main
        // when none is marked. An empty list skips this, as it has no front, and leaves the
        // machine without displays.
        if (!list.empty() && std::none_of(list.begin(), list.end(), [](auto& d) { return d.main; }))
            list.front().main = true;
        displays.set_displays(std::move(list));
    }
    // Here null has a meaning of its own: the query for the tree answers nothing. A missing key
    // keeps the tree built from the displays.
    if (auto tree = section.find("spaces"); tree != section.end())
        displays.set_spaces_tree(tree->is_null() ? std::nullopt : std::optional<json>(*tree));
    if (auto fails = section.find("listFails"); fails != section.end() && fails->is_boolean())
        displays.set_list_fails(fails->get<bool>());
    if (auto ignored = section.find("movesIgnored");
        ignored != section.end() && ignored->is_boolean())
        displays.set_moves_ignored(ignored->get<bool>());
    // A value that yields no integer still stores its label, without a window number; for "main"
    // this replaces the number set at construction.
    if (auto windows = section.find("windows"); windows != section.end() && windows->is_object())
        for (const auto& [label, number] : windows->items())
            displays.set_window_number(label, lossless_int64(number, FloatNumbers::Refused));
}

}  // namespace tessel_platform::sim
