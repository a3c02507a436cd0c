// Values read from the hand-written seed files of the simulated machine: one of the wrong
// type is taken as missing rather than stopping the machine.
#pragma once

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/json_number.h"

namespace tessel_platform::sim {

// An integer must be one (not 2.0) and fit T: one that would have to be cut is missing too.
template <typename T>
T seed_value(const nlohmann::json& object, const char* key, T fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    bool fits;
    if constexpr (std::is_same_v<T, bool>)
        fits = it->is_boolean();
    else if constexpr (std::is_same_v<T, std::string>)
        fits = it->is_string();
    else if constexpr (std::is_floating_point_v<T>)
        fits = it->is_number();
    else
        return lossless_integer<T>(*it, FloatNumbers::Refused).value_or(fallback);
    return fits ? it->get<T>() : fallback;
}

}  // namespace tessel_platform::sim
