/*
 * Turns JSON numbers and doubles into signed 64-bit integers, giving none where a cast would round
 * or wrap. Integers are settled by their JSON kind; a floating-point number goes on to the
 * whole-number test that callers holding a plain double use directly.
 */
#include "platform/json_number.h"

#include <cmath>
#include <limits>

namespace tessel_platform {

std::optional<std::int64_t> lossless_int64(const nlohmann::json& value, FloatNumbers floats) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Asked first because is_number_integer() is true for unsigned values too: 2^63 would
    // otherwise reach the signed read below.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(kMax)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float() || floats == FloatNumbers::Refused) return std::nullopt;
    return whole_int64(value.get<double>());
}

std::optional<std::int64_t> whole_int64(double value) {
    // 2^63 is exact as a double; every double below it and not below -2^63 converts.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value) || value != std::trunc(value) || value < -kLimit || value >= kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace tessel_platform
