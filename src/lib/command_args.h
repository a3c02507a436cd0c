// Reading a command's arguments from the page's call, with the rejection texts the pages see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/result.h"

namespace tessel_lib {

// Raw bytes instead of a JSON object: no argument can be read from it.
struct BytesPayload {
    std::string bytes;
};

// The arguments of one call: a JSON value (normally an object) or raw bytes.
using CommandPayload = std::variant<nlohmann::json, BytesPayload>;

std::string command_not_found_text(std::string_view command);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// A required boolean: JSON true or false.
tessel_platform::Result<bool> read_bool_arg(std::string_view command, const CommandPayload& payload,
                                            std::string_view key);
// A required signed 32-bit integer: a JSON integer in range, no fraction.
tessel_platform::Result<std::int32_t> read_i32_arg(std::string_view command,
                                                   const CommandPayload& payload,
                                                   std::string_view key);
// An optional text: none when the key is missing or null; any other non-text rejects.
tessel_platform::Result<std::optional<std::string>> read_optional_text_arg(
    std::string_view command, const CommandPayload& payload, std::string_view key);
// The whole settings object, read by the page reader's rules.
tessel_platform::Result<config::Config> read_config_arg(std::string_view command,
                                                        const CommandPayload& payload,
                                                        std::string_view key);

}  // namespace tessel_lib
