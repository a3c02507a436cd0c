/*
 * Turns key codes, glyph numbers and characters into labels, then puts modifier glyphs in front of
 * them. Two tables serve the numbered keys; characters are first checked for named keys and
 * unprintable values, and what remains is upper-cased through ICU. An empty optional means that
 * there is no label to show, and the text functions expect a label that was found.
 */
#include "shortcuts/key_labels.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace tessel_lib::shortcuts {

namespace {

constexpr std::pair<int, std::string_view> kKeyCodeLabels[] = {
    {2, "D"},    {12, "Q"},    {18, "1"},    {19, "2"},    {20, "3"},    {21, "4"},  {22, "6"},
    {23, "5"},   {24, "="},    {25, "9"},    {26, "7"},    {27, "-"},    {28, "8"},  {29, "0"},
    {36, "↩"},   {42, "\\"},   {44, "/"},    {48, "⇥"},    {49, "空格"}, {50, "`"},  {51, "⌫"},
    {53, "⎋"},   {76, "↩"},    {96, "F5"},   {97, "F6"},   {98, "F7"},   {99, "F3"}, {100, "F8"},
    {101, "F9"}, {103, "F11"}, {109, "F10"}, {111, "F12"}, {115, "↖"},   {116, "⇞"}, {117, "⌦"},
    {118, "F4"}, {119, "↘"},   {120, "F2"},  {121, "⇟"},   {122, "F1"},  {123, "←"}, {124, "→"},
    {125, "↓"},  {126, "↑"},
};

// Numbered apart from the key codes: 27 is "⎋" here but "-" there, and 111 is "F1" here but "F12"
// there, so the tables cannot be swapped.
constexpr std::pair<int, std::string_view> kGlyphLabels[] = {
    {2, "⇥"},    {3, "⇤"},    {4, "⌤"},     {9, "空格"},  {10, "⌦"},    {11, "↩"},   {23, "⌫"},
    {27, "⎋"},   {98, "⇞"},   {100, "←"},   {101, "→"},   {104, "↑"},   {106, "↓"},  {107, "⇟"},
    {111, "F1"}, {112, "F2"}, {113, "F3"},  {114, "F4"},  {115, "F5"},  {116, "F6"}, {117, "F7"},
    {118, "F8"}, {119, "F9"}, {120, "F10"}, {121, "F11"}, {122, "F12"},
};

template <std::size_t N>
std::optional<std::string> lookup(const std::pair<int, std::string_view> (&table)[N],
                                  std::int64_t code) {
    for (const auto& [key, label] : table)
        if (key == code) return std::string(label);
    return std::nullopt;
}

bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

// The root locale keeps labels independent of the user's language: "i" becomes "I" even under
// Turkish settings. The full mapping may lengthen the text, as "ß" gives "SS", hence a string
// result.
std::string upper_case(char32_t c) {
    icu::UnicodeString text(static_cast<UChar32>(c));
    std::string out;
    text.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::optional<char32_t> first_code_point(std::string_view s) {
    std::size_t n = tessel_platform::utf8_sequence_length(s, 0);
    if (n == 0) return std::nullopt;
    // char may be signed; without the cast a byte above 0x7F would extend into the high bits of
    // the code point.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (n == 1) return byte(0);
    // The mask drops the length bits of the lead byte. For "é" (C3 A9) n is 2, so 0xC3 & 0x1F = 3,
    // and the loop gives (3 << 6) | 0x29 = 0xE9.
    char32_t c = byte(0) & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i)
        c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

std::optional<std::string> private_key_label(char32_t c) {
    switch (c) {
        case 0xF700:
            return "↑";
        case 0xF701:
            return "↓";
        case 0xF702:
            return "←";
        case 0xF703:
            return "→";
        case 0xF728:
            return "⌦";
        case 0xF729:
            return "↖";
        case 0xF72B:
            return "↘";
        case 0xF72C:
            return "⇞";
        case 0xF72D:
            return "⇟";
        default:
            break;
    }
    // 0xF704 gives "F1" and 0xF726 gives "F35".
    if (c >= 0xF704 && c <= 0xF726) return fmt::format("F{}", static_cast<int>(c - 0xF703));
    return std::nullopt;
}

std::string joined(std::string text, std::string_view label) {
    text += label;
    return text;
}

}  // namespace

std::optional<std::string> key_code_label(std::int64_t code) {
    return lookup(kKeyCodeLabels, code);
}

std::optional<std::string> glyph_label(std::int64_t glyph) {
    return lookup(kGlyphLabels, glyph);
}

std::optional<std::string> command_char_label(std::string_view chars) {
    auto c = first_code_point(chars);
    if (!c) return std::nullopt;
    // The named keys come before the control check, which would otherwise reject tab, return,
    // escape and both delete codes.
    switch (*c) {
        case 3:
        case 10:
        case 13:
            return "↩";
        case 8:
        case 127:
            return "⌫";
        case 9:
        case 25:
            return "⇥";
        case 27:
            return "⎋";
        case 32:
            return "空格";
        default:
            break;
    }
    // Must precede upper_case, which would pass a private character through as an unreadable
    // label.
    if (*c >= 0xF700 && *c <= 0xF8FF) return private_key_label(*c);
    if (is_control(*c)) return std::nullopt;
    return upper_case(*c);
}

// The range and surrogate checks leave a valid scalar for the cast. No key names are applied here,
// so 32 comes back as a plain blank.
std::optional<std::string> hotkey_char_label(std::int64_t character) {
    if (character == 65535 || character < 32 || character > 0x10FFFF) return std::nullopt;
    if ((character >= 127 && character <= 159) || (character >= 0xD800 && character <= 0xDFFF))
        return std::nullopt;
    return upper_case(static_cast<char32_t>(character));
}

// Bit 0x08 works in reverse, so modifiers 0 with "S" gives "⌘ S", 0x05 gives "⌃ ⇧ ⌘ S" and 0x0C
// gives "⌃ S".
std::string menu_keys_text(std::int64_t modifiers, std::string_view label) {
    std::string text;
    if (modifiers & 0x10) text += "🌐 ";
    if (modifiers & 0x04) text += "⌃ ";
    if (modifiers & 0x02) text += "⌥ ";
    if (modifiers & 0x01) text += "⇧ ";
    if (!(modifiers & 0x08)) text += "⌘ ";
    return joined(std::move(text), label);
}

// macOS sets 0x800000 for arrow and function keys by itself, so "🌐" is left out for arrows and
// labels starting with "F": 0x840000 gives "⌃ ←" but "🌐 ⌃ D".
std::string hotkey_keys_text(std::int64_t flags, std::string_view label) {
    bool arrow = label == "←" || label == "→" || label == "↑" || label == "↓";
    std::string text;
    if ((flags & 0x800000) && !label.starts_with("F") && !arrow) text += "🌐 ";
    if (flags & 0x40000) text += "⌃ ";
    if (flags & 0x80000) text += "⌥ ";
    if (flags & 0x20000) text += "⇧ ";
    if (flags & 0x100000) text += "⌘ ";
    return joined(std::move(text), label);
}

}  // namespace tessel_lib::shortcuts
