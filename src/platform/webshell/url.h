// Small URL helpers of the page host: request targets, percent-decoding and query values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessel_platform::webshell {

struct Target {
    std::string_view path;   // before "?" (and "#")
    std::string_view query;  // after "?", without it
};

Target split_target(std::string_view target);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is. "+" is kept.
std::string percent_decode(std::string_view text);

// The decoded value of the first `key=value` pair of a query ("+" meaning a blank).
std::optional<std::string> query_value(std::string_view query, std::string_view key);

// Percent-encodes everything but unreserved characters (for building URLs).
std::string percent_encode(std::string_view text);

}  // namespace tessel_platform::webshell
