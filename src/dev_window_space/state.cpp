/*
 * Turns a window-space state into JSON text and builds the state for a build without pinning.
 * Ordered JSON keeps the keys as written here, where the plain json type would sort them.
 */
#include "dev_window_space/state.h"

#include <nlohmann/json.hpp>

#include "dev_window_space/stored.h"

namespace tessel_lib::dev_window_space {

using OrderedJson = nlohmann::ordered_json;

std::string state_text(const WindowSpaceState& state) {
    // Starting as an array makes an empty list come out as [] and not null.
    OrderedJson options = OrderedJson::array();
    for (const auto& o : state.options) {
        options.push_back({
            {"space_uuid", o.space_uuid},
            {"display_id", o.display_id},
            {"screen_number", o.screen_number},
            {"screen_name", o.screen_name ? OrderedJson(*o.screen_name) : OrderedJson()},
            {"is_primary_screen", o.is_primary_screen},
            {"desktop_number", o.desktop_number},
            {"window_here", o.window_here},
        });
    }
    OrderedJson value{
        {"supported", state.supported},
        {"selected", state.selected ? OrderedJson(*state.selected) : OrderedJson()},
        {"options", std::move(options)},
    };
    // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw.
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

WindowSpaceState release_state(const tessel_platform::Environment& env) {
    return {false, load_stored_space(env), {}};
}

}  // namespace tessel_lib::dev_window_space
