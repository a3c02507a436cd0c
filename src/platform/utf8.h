// UTF-8 validity, shared by everything that takes text from outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel_platform {

// Length of the valid UTF-8 sequence that starts at `s[i]`, or 0 when none starts there
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD; a character cut off part-way
// is replaced by one U+FFFD. This is how the browser decodes bytes too, so the pages and the
// logs show a broken name alike.
std::string lossy_utf8(std::string_view bytes);

// Whether all of `bytes` is valid UTF-8.
bool valid_utf8(std::string_view bytes);

// Names and titles that other programs give (menu titles, application names) longer than this
// many bytes are cut: none comes near it, and a hostile bundle or application cannot make an
// answer hold megabytes.
inline constexpr std::size_t kLongestShownText = 1024;

// `text` cut to kLongestShownText bytes at a character's start, ending in "…".
std::string shown_text(std::string text);

}  // namespace tessel_platform
