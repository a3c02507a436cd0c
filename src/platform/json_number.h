// Whole numbers that other programs and files hand the program: in JSON, or as the
// floating-point numbers of their answers.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace tessel_platform {

enum class FloatNumbers { Accepted, Refused };

// The value when it is a number that reads without loss as a signed 64-bit integer: an integer
// within that range or (unless refused) a finite floating-point number without a fraction within
// it. Anything else, 1e300 and 2.5 included, gives none.
std::optional<std::int64_t> lossless_int64(const nlohmann::json& value,
                                           FloatNumbers floats = FloatNumbers::Accepted);

// `value` when it is finite, has no fraction and lies within the signed 64-bit range.
std::optional<std::int64_t> whole_int64(double value);

// `value` when `T` holds it; none when it would have to be cut to fit.
template <std::integral T>
requires(!std::same_as<T, bool>) std::optional<T> narrowed(std::int64_t value) {
    if (!std::in_range<T>(value)) return std::nullopt;
    return static_cast<T>(value);
}

// The value when it is a number that `T` holds without loss: an integer within T's range or
// (unless refused) a whole floating-point number within it and within lossless_int64's. A
// value that would have to be cut to fit (an `int` given 2^32 + 1) gives none, never another
// number.
template <std::integral T>
requires(!std::same_as<T, bool>) std::optional<T> lossless_integer(
    const nlohmann::json& value, FloatNumbers floats = FloatNumbers::Accepted) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (!std::in_range<T>(u)) return std::nullopt;
        return static_cast<T>(u);
    }
    auto wide = lossless_int64(value, floats);
    if (!wide) return std::nullopt;
    return narrowed<T>(*wide);
}

}  // namespace tessel_platform
