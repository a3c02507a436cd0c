/*
 * Splits request targets, finds query values and converts percent escapes both ways. query_value
 * takes the raw query that split_target yields and decodes only after cutting at "&" and "=", so
 * an escaped separator stays part of its value.
 */
#include "platform/webshell/url.h"

#include <cctype>

#include "platform/utf8.h"

namespace tessel_platform::webshell {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The fragment goes first, so "/a#b?c" has path "/a" and no query. Both views point into the
// caller's text, which must outlive them.
Target split_target(std::string_view target) {
    Target t;
    std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    std::size_t q = target.find('?');
    t.path = target.substr(0, q);
    if (q != std::string_view::npos) t.query = target.substr(q + 1);
    return t;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, "A"; a cut-off "%4" at the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            // Decoded output is not scanned again: "%2541" becomes "%41".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        std::size_t eq = pair.find('=');
        std::string name = percent_decode(pair.substr(0, eq));
        if (name != key) continue;
        // A key without "=" yields an empty value, unlike an absent key, which yields nullopt.
        std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        // Must precede decoding, so that "a+b%2Bc" becomes "a b+c".
        for (char& c : value)
            if (c == '+') c = ' ';
        return percent_decode(value);
    }
    return std::nullopt;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep isalnum's argument valid and c >> 4 within 0 to 15.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace tessel_platform::webshell
