// Small pieces of JSON text shared by the readers and the writer of the settings.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace tessel_lib::config::detail {

// Appends `text` as a JSON string: quote, backslash and control bytes escaped (\b \t \n \f \r,
// else \u00xx in lowercase); every other byte, non-ASCII included, copied unchanged.
void append_json_string(std::string& out, std::string_view text);

// Appends the shortest decimal form that reads back as the same double, always with a fraction
// or an exponent, so that it reads back as a floating-point number and not as an integer.
void append_json_float(std::string& out, double value);

// How a reading error names a value it found: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);

// The fixed forms of the reading errors.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string duplicate_field(std::string_view key);

// What a reading error says it expected for each kind of field.
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectU64 = "u64";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";

// Opening a level when only one unit of this budget is left fails: at most 127 levels of
// objects and arrays can be open at once, the top-level object included.
inline constexpr int kNestingBudget = 128;
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

}  // namespace tessel_lib::config::detail
