// The strict reader of config.json: one streaming pass over the text that fills the records
// directly, so a repeated declared key is seen (a tree would silently keep one of the two),
// numbers keep the kind they were written in, and every fault carries its line and column.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "config/config.h"
#include "config/json_text.h"
#include "config/record_reader.h"

namespace tessel_lib::config {

namespace detail {
namespace {

// Just the four white space characters of JSON; std::isspace would also accept others, such as
// form feed.
bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the valid UTF-8 sequence at `p` (whose first byte is >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // gives 0 without reading past it.
    const auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char c = p[0];
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes, an overlong
    // form.
    if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0, a second byte below 0xA0 would be an overlong form of a code point under
        // 0x800; the 0x90 bound after 0xF0 does the same for those under 0x10000.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Expects a code point that is no surrogate and at most 0x10FFFF; it checks neither. Example:
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A cursor, p_, that moves forward over text owned by the caller, which must outlive this object.
// Reading methods return false once fail() has stored a message and a position, and their callers
// must then stop at once: going on could overwrite the first fault with a later one. After a
// failure the cursor and the budget are left as they stand, so the source cannot be used again.
class TextSource {
  public:
    explicit TextSource(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Calls on_key with the cursor just past the key's closing quote; the callback must read the
    // colon and exactly one value. The key may be a view of scratch_, which a later string with an
    // escape overwrites, so a callback that needs it after reading the value must copy it first.
    template <class OnKey>
    bool read_object(std::string_view expected, OnKey&& on_key) {
        skip_ws();
        if (p_ == end_ || *p_ != '{') return fail_type(expected);
        // The level is taken before the cursor moves, so a nesting error points at the bracket
        // itself.
        if (!enter()) return false;
        ++p_;
        skip_ws();
        // The empty object is settled here because the loop insists on a key.
        if (p_ != end_ && *p_ == '}') return close();
        for (;;) {
            if (p_ == end_) return fail(p_, "EOF while parsing an object");
            if (*p_ != '"') return fail(p_, "key must be a string");
            std::string_view key;
            if (!parse_string(key) || !on_key(key)) return false;
            skip_ws();
            if (p_ == end_) return fail(p_, "EOF while parsing an object");
            if (*p_ == '}') return close();
            if (*p_ != ',') return fail(p_, "expected `,` or `}`");
            ++p_;
            skip_ws();
            // Without this test, `{"a":1,}` would be reported as a key that is not a string.
            if (p_ != end_ && *p_ == '}') return fail(p_, "trailing comma");
        }
    }

    // The callback must read exactly one value and report the end of the text itself, since
    // nothing between `[` or a comma and the call refuses it.
    template <class OnElement>
    bool read_array(std::string_view expected, OnElement&& on_element) {
        skip_ws();
        if (p_ == end_ || *p_ != '[') return fail_type(expected);
        if (!enter()) return false;
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == ']') return close();
        for (;;) {
            if (!on_element()) return false;
            skip_ws();
            if (p_ == end_) return fail(p_, "EOF while parsing a list");
            if (*p_ == ']') return close();
            if (*p_ != ',') return fail(p_, "expected `,` or `]`");
            ++p_;
            skip_ws();
            if (p_ != end_ && *p_ == ']') return fail(p_, "trailing comma");
        }
    }

    bool colon() {
        skip_ws();
        if (p_ == end_) return fail(p_, "EOF while parsing an object");
        if (*p_ != ':') return fail(p_, "expected `:`");
        ++p_;
        return true;
    }

    // Nothing is converted: 1 and "true" are both type errors. A literal is matched by its letters
    // alone, so in `truex` the `x` is left for the caller to refuse.
    bool read_bool(bool& value) {
        skip_ws();
        if (literal("true")) {
            value = true;
            return true;
        }
        if (literal("false")) {
            value = false;
            return true;
        }
        return fail_type(kExpectBool);
    }

    bool read_string(std::string& value) {
        skip_ws();
        if (p_ == end_ || *p_ != '"') return fail_type(kExpectString);
        std::string_view text;
        if (!parse_string(text)) return false;
        // Copies, because the view may point into scratch_.
        value.assign(text);
        return true;
    }

    // Accepts only a number written as a non-negative integer that fits. -5 is an invalid value;
    // 1.0 and 18446744073709551616 are doubles by the time they arrive here, so they are invalid
    // types.
    bool read_u64(std::uint64_t& value) {
        skip_ws();
        if (p_ == end_ || !(*p_ == '-' || is_digit(*p_))) return fail_type(kExpectU64);
        // Kept because parse_number moves the cursor, and the error must point at the start of the
        // number.
        const char* start = p_;
        Json number;
        if (!parse_number(number)) return false;
        // Must be tested first: is_number_integer() is true of unsigned numbers too.
        if (number.is_number_unsigned()) {
            value = number.get<std::uint64_t>();
            return true;
        }
        if (number.is_number_integer()) {
            return fail(start, invalid_value(describe_found(number), kExpectU64));
        }
        return fail(start, invalid_type(describe_found(number), kExpectU64));
    }

    // Reads a value of whatever kind as a tree. Objects and arrays come back here for their
    // contents, and the depth of that recursion is bounded by the budget that enter() takes from.
    bool read_any(Json& out) {
        skip_ws();
        // parse_scalar reads *p_ without a check, so the end of the text has to be caught here.
        if (p_ == end_) return fail(p_, "EOF while parsing a value");
        switch (*p_) {
            case '{':
                return read_any_object(out);
            case '[':
                return read_any_array(out);
            case '"': {
                std::string_view text;
                if (!parse_string(text)) return false;
                out = std::string(text);
                return true;
            }
            default:
                return parse_scalar(out);
        }
    }

    // Points at the cursor; called from an on_key callback before the colon is read, that is just
    // past the repeated key.
    bool fail_duplicate(std::string_view key) { return fail(p_, duplicate_field(key)); }

    // Only white space may follow the settings object.
    bool finish() {
        skip_ws();
        if (p_ != end_) return fail(p_, "trailing characters");
        return true;
    }

    std::string error_text() const {
        std::size_t line = 1;
        const char* line_start = begin_;
        for (const char* q = begin_; q < error_at_; ++q) {
            if (*q == '\n') {
                ++line;
                line_start = q + 1;
            }
        }
        const auto column = static_cast<std::size_t>(error_at_ - line_start) + 1;
        return fmt::format("{} at line {} column {}", error_, line, column);
    }

  private:
    void skip_ws() {
        while (p_ != end_ && is_ws(*p_))
            ++p_;
    }

    // Returns false so that a caller can record the fault and leave in one statement.
    bool fail(const char* at, std::string message) {
        error_at_ = at;
        error_ = std::move(message);
        return false;
    }

    // The budget starts at 128 and each open level takes one, so 127 levels leave 1 and the next
    // is refused. This bounds the recursion, and with it the use of the stack.
    bool enter() {
        if (budget_ == 1) return fail(p_, std::string(kRecursionLimit));
        --budget_;
        return true;
    }

    // Steps over the closing bracket and gives back the level that enter() took; the cursor must
    // be on that bracket.
    bool close() {
        ++p_;
        ++budget_;
        return true;
    }

    // Leaves the cursor alone and records no fault on a mismatch, so words can be tried one after
    // another.
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // A value of the wrong JSON type: read enough of it to say what it is.
    bool fail_type(std::string_view expected) {
        if (p_ == end_) return fail(p_, "EOF while parsing a value");
        const char* start = p_;
        Json found;
        switch (*p_) {
            // Objects and arrays are named from their first character alone; their contents are
            // not read, so a fault inside them goes unmentioned.
            case '{':
                return fail(start, invalid_type("map", expected));
            case '[':
                return fail(start, invalid_type("sequence", expected));
            case '"': {
                std::string_view text;
                // A malformed string or scalar reports its own fault in place of the type error.
                if (!parse_string(text)) return false;
                found = std::string(text);
                break;
            }
            default:
                if (!parse_scalar(found)) return false;
        }
        return fail(start, invalid_type(describe_found(found), expected));
    }

    // Needs a character under the cursor, so callers rule out the end of the text first.
    bool parse_scalar(Json& out) {
        if (literal("null")) {
            out = nullptr;
            return true;
        }
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        if (*p_ == '-' || is_digit(*p_)) return parse_number(out);
        // A word that begins like a literal but is none, such as `nul`, gets its own message.
        if (*p_ == 'n' || *p_ == 't' || *p_ == 'f') return fail(p_, "expected ident");
        return fail(p_, "expected value");
    }

    bool read_any_object(Json& out) {
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        return read_object(kExpectMap, [&](std::string_view key) {
            // The name is copied before the value is read, because an escape in a string of the
            // value would overwrite scratch_ under the key.
            std::string name(key);
            Json value;
            if (!colon() || !read_any(value)) return false;
            // In these free-form objects a repeated key is no error: the last value wins.
            members.insert_or_assign(std::move(name), std::move(value));
            return true;
        });
    }

    bool read_any_array(Json& out) {
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        // The element is added first and filled in place. Nested values grow their own containers,
        // not this one, so the reference stays valid while it is being filled.
        return read_array(kExpectSequence, [&] { return read_any(elements.emplace_back()); });
    }

    // The kind of a number comes from how it is written: without fraction or exponent it is
    // an unsigned or a negative 64-bit integer when it fits, else (and always for -0) a double.
    bool parse_number(Json& out) {
        // The cursor must be on a minus sign or a digit. One pass checks the grammar and adds up
        // the integer part; the start is kept so that parse_double can convert the whole spelling
        // again.
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        if (p_ == end_) return fail(p_, "EOF while parsing a value");
        // A leading zero must stand alone: `0` and `0.5` pass, `01` does not.
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && is_digit(*p_)) return fail(p_, "invalid number");
        } else if (is_digit(*p_)) {
            for (; p_ != end_ && is_digit(*p_); ++p_) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Asks whether magnitude * 10 + digit would exceed the maximum, without computing
                // it. With 1844674407370955161 so far, a digit of 5 gives exactly the maximum and
                // passes, while 6 sets overflow.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    overflow = true;
                }
                // Past an overflow this wraps, which is defined for unsigned numbers, and the
                // result is not used.
                magnitude = magnitude * 10 + digit;
            }
        } else {
            return fail(p_, "invalid number");
        }
        bool is_float = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number");
            while (p_ != end_ && is_digit(*p_))
                ++p_;
            is_float = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            // An exponent needs at least one digit, so `1e` and `1e+` are refused.
            if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number");
            while (p_ != end_ && is_digit(*p_))
                ++p_;
            is_float = true;
        }
        if (!is_float && !overflow) {
            if (!negative) {
                out = magnitude;
                return true;
            }
            // 2^63 is the magnitude of the smallest int64_t. It has no positive counterpart, so it
            // is mapped by hand instead of being cast and negated. A larger magnitude, such as
            // that of -9223372036854775809, falls through to a double.
            constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
            // Zero is kept out because an integer cannot hold the sign of -0.
            if (magnitude != 0 && magnitude <= kMinMagnitude) {
                out = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        return parse_double(start, out);
    }

    // Converts the span from start to the cursor, whose grammar parse_number has already checked.
    bool parse_double(const char* start, Json& out) {
        double value = 0;
        const auto res = std::from_chars(start, p_, value);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars refuses underflow as well; strtod rounds it towards zero and reports
            // only real overflow as infinity.
            const std::string copy(start, p_);
            // strtod needs a terminated string, hence the copy. 1e-400 becomes 0 and is accepted;
            // 1e400 becomes infinity and is refused.
            value = std::strtod(copy.c_str(), nullptr);
            if (value == HUGE_VAL || value == -HUGE_VAL) return fail(start, "number out of range");
        } else if (res.ec != std::errc{} || res.ptr != p_) {
            return fail(start, "invalid number");
        }
        out = value;
        return true;
    }

    // The cursor must be on the opening quote. Without escapes the result is a view straight into
    // the text and nothing is copied; at the first backslash the work moves to scratch_. A view
    // into scratch_ lasts only until the next string with an escape, so callers copy what they
    // keep.
    bool parse_string(std::string_view& out) {
        ++p_;  // the opening quote
        const char* start = p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c == '\\') {
                // Takes over what was read so far and leaves the cursor on the backslash, which
                // parse_escaped_string handles first.
                scratch_.assign(start, p_);
                return parse_escaped_string(out);
            }
            if (!plain_char(c)) return false;
        }
        return fail(p_, "EOF while parsing a string");
    }

    // Steps over one unescaped character, checking it.
    bool plain_char(unsigned char c) {
        // A raw line feed or tab inside a string is refused here; it must be written as an escape.
        if (c < 0x20)
            return fail(p_, "control character (\\u0000-\\u001F) found while parsing a string");
        if (c < 0x80) {
            ++p_;
            return true;
        }
        const auto n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                     reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) return fail(p_, "invalid UTF-8");
        p_ += n;
        return true;
    }

    // Continues a string whose start is already in scratch_, decoding escapes and appending the
    // rest until the closing quote.
    bool parse_escaped_string(std::string_view& out) {
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                out = scratch_;
                return true;
            }
            if (c == '\\') {
                if (!parse_escape()) return false;
                continue;
            }
            const char* from = p_;
            if (!plain_char(c)) return false;
            // plain_char may step over up to four bytes, so the whole span is appended, not just
            // one byte.
            scratch_.append(from, p_);
        }
        return fail(p_, "EOF while parsing a string");
    }

    bool parse_escape() {
        ++p_;  // the backslash
        if (p_ == end_) return fail(p_, "EOF while parsing a string");
        const char c = *p_++;
        switch (c) {
            case '"':
                scratch_ += '"';
                return true;
            case '\\':
                scratch_ += '\\';
                return true;
            case '/':
                scratch_ += '/';
                return true;
            case 'b':
                scratch_ += '\b';
                return true;
            case 'f':
                scratch_ += '\f';
                return true;
            case 'n':
                scratch_ += '\n';
                return true;
            case 'r':
                scratch_ += '\r';
                return true;
            case 't':
                scratch_ += '\t';
                return true;
            case 'u':
                return parse_unicode_escape();
            default:
                // The cursor is already past the offending character, so the error steps back onto
                // it.
                return fail(p_ - 1, "invalid escape");
        }
    }

    // Reads exactly four hex digits in either case and leaves the cursor after them. The length is
    // checked up front, so the loop needs no test for the end.
    bool parse_hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) return fail(end_, "EOF while parsing a string");
        value = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char h = *p_;
            std::uint32_t digit;
            if (h >= '0' && h <= '9') {
                digit = static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                digit = static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                digit = static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                return fail(p_, "invalid escape");
            }
            value = value * 16 + digit;
        }
        return true;
    }

    // A surrogate must come as a complete pair; a lone half is no character and could not be
    // written back as valid UTF-8.
    bool parse_unicode_escape() {
        // The cursor is just past the `u`, so this is the backslash; surrogate errors point at the
        // start of the first escape even when the second half is at fault.
        const char* at = p_ - 2;
        std::uint32_t cp;
        if (!parse_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return fail(at, "lone leading surrogate in hex escape");
            }
            p_ += 2;
            std::uint32_t low;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail(at, "lone leading surrogate in hex escape");
            }
            // Each half carries ten bits. For D83D DE00: 0x3D shifted by ten is 0xF400, and adding
            // 0x10000 and 0x200 gives 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    // Levels that may still be opened, plus one; enter() and close() keep it in step with the open
    // brackets.
    int budget_ = kNestingBudget;
    // Shared by all strings with escapes, so that its storage is reused; each new one overwrites
    // the last.
    std::string scratch_;
    const char* error_at_ = nullptr;
    std::string error_;
};

}  // namespace
}  // namespace detail

// Returns either complete settings or an error text; records filled before a fault are dropped
// with the local Config.
tessel_platform::Result<Config> parse_config(std::string_view text) {
    detail::TextSource source(text);
    Config settings;
    // finish() runs only after a successful read, so it cannot replace the message of an earlier
    // fault.
    if (!detail::read_value(source, settings) || !source.finish()) {
        return tessel_platform::error(source.error_text());
    }
    return settings;
}

}  // namespace tessel_lib::config
