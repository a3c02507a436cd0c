// Values read from the hand-written seed files of the simulated machine: one of the wrong
// type is taken as missing rather than stopping the machine.
#pragma once

#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace tessel_platform::sim {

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
    else if constexpr (std::is_unsigned_v<T>)
        fits = it->is_number_unsigned();
    else
        fits = it->is_number_integer();
    return fits ? it->get<T>() : fallback;
}

}  // namespace tessel_platform::sim
