// The key texts of menu items and of the system's hot keys.
#include <gtest/gtest.h>

#include "shortcuts/key_labels.h"

namespace tessel_lib::shortcuts {
namespace {

// A row's {} means the character has no label. Only the first character counts, so "ab" gives "A",
// and upper-casing may lengthen the text, as "ß" gives "SS". Bytes that are not UTF-8, such as
// \xff, give no label.
TEST(KeyLabels, CommandCharacters) {
    struct Case {
        std::string chars;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"n", "N"},       {"\r", "↩"},       {"\x03", "↩"},   {"\x7f", "⌫"},   {"\t", "⇥"},
        {"\x19", "⇥"},    {"\x1b", "⎋"},     {" ", "空格"},   {"\uf700", "↑"}, {"\uf703", "→"},
        {"\uf704", "F1"}, {"\uf726", "F35"}, {"\uf728", "⌦"}, {"\uf72d", "⇟"}, {"\uf727", {}},
        {"\uf72a", {}},   {"\uf8ff", {}},    {"\x01", {}},    {"\u0085", {}},  {"ß", "SS"},
        {"é", "É"},       {"ı", "I"},        {"ab", "A"},     {"1", "1"},      {"\xff", {}},
        {"😀", "😀"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_char_label(c.chars), c.label) << c.chars;
}

TEST(KeyLabels, GlyphsAndVirtualKeys) {
    const std::pair<int, std::optional<std::string>> glyphs[] = {
        {2, "⇥"},   {9, "空格"}, {11, "↩"},   {23, "⌫"},    {98, "⇞"}, {100, "←"},
        {107, "⇟"}, {111, "F1"}, {119, "F9"}, {122, "F12"}, {1, {}},   {123, {}},
    };
    for (const auto& [glyph, label] : glyphs)
        EXPECT_EQ(glyph_label(glyph), label) << glyph;
    // Glyph numbers and key codes are separate numberings, so the two lookups can't be swapped:
    // 122 is F12 as a glyph but F1 as a key code, and 2 is ⇥ or D.
    const std::pair<int, std::optional<std::string>> codes[] = {
        {2, "D"},     {12, "Q"},   {0, {}},    {49, "空格"}, {42, "\\"}, {50, "`"},
        {103, "F11"}, {122, "F1"}, {126, "↑"}, {127, {}},    {-1, {}},
    };
    for (const auto& [code, label] : codes)
        EXPECT_EQ(key_code_label(code), label) << code;
}

TEST(KeyLabels, ModifierTexts) {
    // ⌘ is implied in these masks and bit 0x08 takes it away: 0x0C is 0x08 + 0x04 and leaves ⌃
    // alone, while 0x17 lacks 0x08 and keeps ⌘.
    EXPECT_EQ(menu_keys_text(0, "N"), "⌘ N");
    EXPECT_EQ(menu_keys_text(0x0C, "↩"), "⌃ ↩");
    EXPECT_EQ(menu_keys_text(0x1F, "F1"), "🌐 ⌃ ⌥ ⇧ F1");
    EXPECT_EQ(menu_keys_text(0x17, "F"), "🌐 ⌃ ⌥ ⇧ ⌘ F");
    EXPECT_EQ(menu_keys_text(0x08, "⌫"), "⌫");

    // Here ⌘ has a bit of its own and shows only when that is set. Bit 0x800000 shows as 🌐 before
    // A but is dropped before F1 and ↑.
    EXPECT_EQ(hotkey_keys_text(0x800000, "F1"), "F1");
    EXPECT_EQ(hotkey_keys_text(0x840000, "↑"), "⌃ ↑");
    EXPECT_EQ(hotkey_keys_text(0x800000, "A"), "🌐 A");
    EXPECT_EQ(hotkey_keys_text(0x1E0000, "4"), "⌃ ⌥ ⇧ ⌘ 4");
    EXPECT_EQ(hotkey_char_label(97), "A");
    for (std::int64_t none : {65535, 31, 127, 159, 0xD800, 0x110000, -5})
        EXPECT_EQ(hotkey_char_label(none), std::nullopt) << none;
}

}  // namespace
}  // namespace tessel_lib::shortcuts
