/*
 * Takes single named arguments out of a command's payload, checks their type and words the
 * rejection when they do not fit. Each reader goes through lookup, directly or by way of
 * lookup_required, which tells a bytes payload, a missing key and a present value apart. Errors
 * travel as finished text, so the readers hand on a lookup error as it is and wrap only the
 * reasons they find themselves. Nothing is kept between calls.
 */
#include "lib/command_args.h"

#include <fmt/format.h>

#include "platform/json_number.h"

namespace tessel_lib {

namespace {

using nlohmann::json;
using tessel_platform::error;
using tessel_platform::Result;

// How a value that does not fit is named in the reason: "integer `1`", "string \"x\"", ...
std::string describe(const json& value) {
    // The JSON library stores parsed non-negative integers as unsigned and negative ones as
    // signed. Both need their own case: read as signed, a value of 2^63 or more would print as
    // negative.
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        // dump adds the quotes and escapes; the replace handler puts a substitute character for
        // invalid UTF-8, where the default would throw while an error is being worded.
        case json::value_t::string:
            return fmt::format("string {}",
                               value.dump(-1, ' ', false, json::error_handler_t::replace));
        // Arrays and objects are named by kind only, which keeps the message short however large
        // the value is.
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// The value under `key`, none when it is missing (a payload that is not an object has no
// keys), or the rejection when the payload is bytes.
Result<const json*> lookup(std::string_view command, const CommandPayload& payload,
                           std::string_view key) {
    if (const auto* bytes = std::get_if<BytesPayload>(&payload); bytes) {
        (void)bytes;
        return error(invalid_args_text(
            key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                        "payload",
                        command, key)));
    }
    // Bytes have returned above, so the variant holds JSON here; std::get would throw otherwise.
    const json& object = std::get<json>(payload);
    if (!object.is_object()) return static_cast<const json*>(nullptr);
    auto it = object.find(std::string(key));
    if (it == object.end()) return static_cast<const json*>(nullptr);
    // Points into the payload, not to a copy, so the result is usable only while the payload
    // lives.
    return &*it;
}

// Turns the null pointer for a missing key into an error, so callers may dereference a successful
// result twice. A key that is present with a JSON null is not missing: it passes here and is left
// to the reader's type check.
Result<const json*> lookup_required(std::string_view command, const CommandPayload& payload,
                                    std::string_view key) {
    auto found = lookup(command, payload, key);
    // Testing found first lets a bytes rejection through unchanged instead of dereferencing a
    // failed result.
    if (found && *found == nullptr)
        return error(invalid_args_text(
            key, command, fmt::format("command {} missing required key {}", command, key)));
    return found;
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

// The key comes before the command here, the reverse of lookup and the readers. Both are string
// views, so swapped arguments would compile and only garble the message.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<bool> read_bool_arg(std::string_view command, const CommandPayload& payload,
                           std::string_view key) {
    auto found = lookup_required(command, payload, key);
    if (!found) return error(found.error());
    const json& value = **found;
    // No conversion is tried: 1 or "true" is refused. For key `on` of `set_testing`, the value 1
    // gives "invalid args `on` for command `set_testing`: invalid type: integer `1`, expected a
    // boolean".
    if (!value.is_boolean())
        return error(invalid_args_text(key, command, invalid_type(value, "a boolean")));
    return value.get<bool>();
}

Result<std::int32_t> read_i32_arg(std::string_view command, const CommandPayload& payload,
                                  std::string_view key) {
    auto found = lookup_required(command, payload, key);
    if (!found) return error(found.error());
    const json& value = **found;
    // True for signed and unsigned integers alike; 2.5 or "7" is turned away here as a wrong type,
    // before the range is looked at.
    if (!value.is_number_integer())
        return error(invalid_args_text(key, command, invalid_type(value, "i32")));
    // An integer outside -2147483648 to 2147483647 is refused, not cut down to 32 bits: 3000000000
    // ends in "invalid value: integer `3000000000`, expected i32".
    if (auto n = tessel_platform::lossless_integer<std::int32_t>(
            value, tessel_platform::FloatNumbers::Refused))
        return *n;
    return error(invalid_args_text(
        key, command, fmt::format("invalid value: {}, expected i32", describe(value))));
}

Result<std::optional<std::string>> read_optional_text_arg(std::string_view command,
                                                          const CommandPayload& payload,
                                                          std::string_view key) {
    auto found = lookup(command, payload, key);
    if (!found) return error(found.error());
    const json* value = *found;
    // A missing key and an explicit null both mean no value, while an empty string is passed on as
    // a value. The pointer test must come first, as the key may be absent.
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string())
        return error(invalid_args_text(key, command, invalid_type(*value, "a string")));
    return std::optional<std::string>(value->get<std::string>());
}

Result<config::Config> read_config_arg(std::string_view command, const CommandPayload& payload,
                                       std::string_view key) {
    auto found = lookup_required(command, payload, key);
    if (!found) return error(found.error());
    // The whole check of the settings object is left to config_from_value; its reason is wrapped
    // with key and command like the reasons above. A null under the key gets this far too.
    auto settings = config::config_from_value(**found);
    if (!settings) return error(invalid_args_text(key, command, settings.error()));
    return std::move(settings).value();
}

}  // namespace tessel_lib
