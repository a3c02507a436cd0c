/*
 * Turns strings and doubles into JSON text, and builds the wording of reading errors. The append
 * functions add to the end of the caller's string and leave what is there, so a whole document can
 * grow in one buffer. Error descriptions go through the same two functions, so a string or double
 * looks the same in a message as in written settings. A description then becomes the `found` part
 * of an invalid type or invalid value message. Nothing is kept between calls.
 */
#include "config/json_text.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tessel_lib::config::detail {

namespace {

// The parameter must be unsigned: as a signed char, a byte from 0x80 up would be negative and pass
// for a control byte.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case 0x08:
            out += "\\b";
            return;
        case 0x09:
            out += "\\t";
            return;
        case 0x0A:
            out += "\\n";
            return;
        case 0x0C:
            out += "\\f";
            return;
        case 0x0D:
            out += "\\r";
            return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, sizeof esc);
        }
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!needs_escape(c)) continue;
        // Copies the clean run before the escape in one go. For a"b the quote at index 1 copies
        // `a`, run becomes 2, and the tail `b` is copied after the loop.
        out.append(text.data() + run, i - run);
        append_escape(out, c);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // Not representable in JSON; readers never produce one.
        out += "null";
        return;
    }
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    out += digits;
    // to_chars writes 5.0 as `5`, which would read back as an integer, so it becomes `5.0`; 1e+30
    // already has an exponent and stays.
    if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

std::string describe_found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float: {
            std::string text = "floating point `";
            append_json_float(text, value.get<double>());
            return text + "`";
        }
        case Json::value_t::string: {
            std::string text = "string ";
            append_json_string(text, value.get_ref<const std::string&>());
            return text;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

}  // namespace tessel_lib::config::detail
