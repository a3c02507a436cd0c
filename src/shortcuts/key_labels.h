// The display texts of shortcuts: a key label (a glyph, a function key, or the upper-case
// character) after the modifier glyphs, all joined by single blanks, as in "⌃ ⌥ ⇧ ⌘ F".
// Menu items and the system's symbolic hot keys name their keys three ways (a command
// character, a glyph number, a virtual key code) and their modifiers two ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel_lib::shortcuts {

// Label of a macOS virtual key code; none for codes outside the table.
std::optional<std::string> key_code_label(std::int64_t code);
// Label of a menu item's command character (its first character); none when the item is not
// to be listed (control characters and the private function-key range without a label).
std::optional<std::string> command_char_label(std::string_view chars);
// Label of a menu item's glyph number; none for a glyph outside the table.
std::optional<std::string> glyph_label(std::int64_t glyph);
// Label of the character a symbolic hot key stores; none for 65535, non-scalar values and
// control characters.
std::optional<std::string> hotkey_char_label(std::int64_t character);

// Keys text of a menu item from its Accessibility modifier bits (Command unless 0x08 is set).
std::string menu_keys_text(std::int64_t modifiers, std::string_view label);
// Keys text of a symbolic hot key from its event modifier flags.
std::string hotkey_keys_text(std::int64_t flags, std::string_view label);

}  // namespace tessel_lib::shortcuts
