// Whole numbers in JSON that other programs and files hand the program.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace tessel_platform {

enum class FloatNumbers { Accepted, Refused };

// The value when it is a number that reads without loss as a signed 64-bit integer: an integer
// within that range or (unless refused) a finite floating-point number without a fraction within
// it. Anything else, 1e300 and 2.5 included, gives none.
std::optional<std::int64_t> lossless_int64(const nlohmann::json& value,
                                           FloatNumbers floats = FloatNumbers::Accepted);

}  // namespace tessel_platform
