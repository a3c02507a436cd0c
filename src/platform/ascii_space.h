// Cutting ASCII white space off text that programs and files hand us.
#pragma once

#include <string_view>
#include <vector>

namespace tessel_platform {

inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// `text` without its leading and trailing ASCII white space (what isspace() takes in the C
// locale): the output of system commands, typed lines and header values alike.
constexpr std::string_view trim_ascii_space(std::string_view text) {
    auto first = text.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

constexpr bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The words of a typed line, split at ASCII white space. They point into `text`: a line may
// hold a megabyte, and copying it word by word would cost more than reading it.
inline std::vector<std::string_view> ascii_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !is_ascii_space(text[end]))
            ++end;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace tessel_platform
