// The text form of a strings file: `"key" = "value";` entries, optionally inside braces, with
// C comments. Values are texts only: a strings file holds nothing else, so a nested value makes
// the file unreadable and no nesting has to be followed.
#include <cctype>

#include "platform/property_list_forms.h"

namespace tessel_platform::plist_forms {
namespace {

// The slash and colon belong to a word, so an unquoted `a//b` is one word: comments are recognised
// only where skip_blank() runs, between tokens.
bool unquoted_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
}

// A single pass over the text with one cursor, `at_`. A helper that fails may leave the cursor
// anywhere, because read() then gives up the whole file. The text is only viewed, so it must
// outlive the reader.
class StringsReader {
  public:
    explicit StringsReader(std::string_view text) : s_(text) {}

    std::optional<PlistTexts> read() {
        PlistTexts texts;
        if (!skip_blank()) return std::nullopt;
        bool braced = eat('{');
        for (;;) {
            if (!skip_blank()) return std::nullopt;
            // The end of the text is a proper end only without braces; an empty file or one of
            // comments alone therefore gives an empty map, not none.
            if (at_ == s_.size()) return braced ? std::nullopt : std::optional(std::move(texts));
            if (braced && eat('}')) break;
            std::optional<std::string> key = string();
            if (!key || !skip_blank()) return std::nullopt;
            // A copy, since the key itself is moved into the map below.
            std::optional<std::string> value = *key;  // `"key";` names itself
            if (eat('=')) {
                if (!skip_blank() || !(value = string()) || !skip_blank()) return std::nullopt;
            }
            if (!eat(';')) return std::nullopt;
            texts.insert_or_assign(std::move(*key), std::move(*value));
        }
        // Reached only through the closing brace, after which nothing but blanks and comments may
        // follow.
        if (!skip_blank() || at_ != s_.size()) return std::nullopt;
        return texts;
    }

  private:
    bool eat(char c) {
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    // Blanks and comments; false for a comment left open.
    bool skip_blank() {
        for (;;) {
            while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
                ++at_;
            std::string_view rest = s_.substr(at_);
            if (rest.starts_with("//")) {
                std::size_t end = s_.find('\n', at_);
                at_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else if (rest.starts_with("/*")) {
                std::size_t end = s_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return false;
                at_ = end + 2;
            } else {
                return true;
            }
        }
    }

    std::optional<std::string> string() {
        // Passes the quote mark on and steps over it, so quoted() starts at the first character
        // inside and ends at the same kind of mark.
        if (at_ < s_.size() && (s_[at_] == '"' || s_[at_] == '\'')) return quoted(s_[at_++]);
        std::size_t start = at_;
        while (at_ < s_.size() && unquoted_char(s_[at_]))
            ++at_;
        if (at_ == start) return std::nullopt;
        return std::string(s_.substr(start, at_ - start));
    }

    // Up to `count` digits of `base` after the cursor, as one value.
    char32_t digits(int base, int count) {
        // Stops early at the first character that is no digit of `base`, and gives 0 when there is
        // none; a letter in octal fails through the 99.
        char32_t v = 0;
        for (int k = 0; k < count && at_ < s_.size(); ++k, ++at_) {
            char c = s_[at_];
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                        ? (c | 0x20) - 'a' + 10
                        : 99;
            if (d >= base) break;
            v = v * base + static_cast<char32_t>(d);
        }
        return v;
    }

    // A `\U` escape: one UTF-16 unit, joined with a following low surrogate escape.
    void unicode_escape(std::string& out) {
        char32_t c = digits(16, 4);
        if (c >= 0xD800 && c <= 0xDBFF && s_.substr(at_).starts_with("\\U")) {
            // Remembered because the second escape may turn out not to be a low surrogate. The
            // cursor then goes back to its backslash, quoted() reads it as an escape of its own,
            // and the lone high surrogate becomes U+FFFD in append_utf8().
            std::size_t back = at_;
            at_ += 2;
            char32_t low = digits(16, 4);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else {
                at_ = back;
            }
        }
        append_utf8(out, c);
    }

    void escape(std::string& out) {
        // The caller has made sure that a character follows the backslash.
        char c = s_[at_++];
        // Matched by position, so both strings must keep the same order and length.
        static constexpr std::string_view kFrom = "abfnrtv", kTo = "\a\b\f\n\r\t\v";
        if (std::size_t k = kFrom.find(c); k != std::string_view::npos) {
            out += kTo[k];
        } else if (c == 'U' || c == 'u') {
            unicode_escape(out);
        } else if (c >= '0' && c <= '7') {
            // The digit already taken is the first of up to three, so it is put back. `\351` is
            // 3*64 + 5*8 + 1 = 233, taken as a code point and written as the two UTF-8 bytes of
            // U+00E9.
            --at_;
            append_utf8(out, digits(8, 3));
        } else {
            // Covers the escaped quote and backslash: the character stands for itself.
            out += c;
        }
    }

    std::optional<std::string> quoted(char quote) {
        std::string out;
        while (at_ < s_.size()) {
            char c = s_[at_++];
            if (c == quote) return out;
            if (c != '\\') {
                out += c;
            } else if (at_ < s_.size()) {
                escape(out);
            }
        }
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<PlistTexts> read_strings(std::string_view text) {
    return StringsReader(text).read();
}

}  // namespace tessel_platform::plist_forms
