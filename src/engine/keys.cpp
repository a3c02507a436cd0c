/*
 * Translates between key names, virtual key codes and HID usages, and splits combo texts into a
 * modifier mask and a key. One constexpr table holds the keys. Look-ups by name scan it, while
 * look-ups by code or usage go through arrays of row numbers built on first use. Returned key
 * names view the table's string literals and stay valid for the whole program, but the key of a
 * parsed combo views the caller's text.
 */
#include "engine/keys.h"

#include <algorithm>
#include <array>

namespace tessel_lib::engine {
namespace {

// One name of a key. An alias shares its code with another row and is found by name only. A key
// can answer to two usages, as Backslash does to 49 and 50.
struct KeyRow {
    std::string_view name;
    std::uint16_t code;
    bool alias;
    std::array<std::uint32_t, 2> usages;  // 0: none
};

// Ascending by virtual key code; aliases follow the name that owns their code.
constexpr std::array<KeyRow, 116> kKeys{{
    {"KeyA", 0, false, {4, 0}},
    {"KeyS", 1, false, {22, 0}},
    {"KeyD", 2, false, {7, 0}},
    {"KeyF", 3, false, {9, 0}},
    {"KeyH", 4, false, {11, 0}},
    {"KeyG", 5, false, {10, 0}},
    {"KeyZ", 6, false, {29, 0}},
    {"KeyX", 7, false, {27, 0}},
    {"KeyC", 8, false, {6, 0}},
    {"KeyV", 9, false, {25, 0}},
    {"IntlBackslash", 10, false, {100, 0}},
    {"KeyB", 11, false, {5, 0}},
    {"KeyQ", 12, false, {20, 0}},
    {"KeyW", 13, false, {26, 0}},
    {"KeyE", 14, false, {8, 0}},
    {"KeyR", 15, false, {21, 0}},
    {"KeyY", 16, false, {28, 0}},
    {"KeyT", 17, false, {23, 0}},
    {"Digit1", 18, false, {30, 0}},
    {"Digit2", 19, false, {31, 0}},
    {"Digit3", 20, false, {32, 0}},
    {"Digit4", 21, false, {33, 0}},
    {"Digit6", 22, false, {35, 0}},
    {"Digit5", 23, false, {34, 0}},
    {"Equal", 24, false, {46, 0}},
    {"Digit9", 25, false, {38, 0}},
    {"Digit7", 26, false, {36, 0}},
    {"Minus", 27, false, {45, 0}},
    {"Digit8", 28, false, {37, 0}},
    {"Digit0", 29, false, {39, 0}},
    {"BracketRight", 30, false, {48, 0}},
    {"KeyO", 31, false, {18, 0}},
    {"KeyU", 32, false, {24, 0}},
    {"BracketLeft", 33, false, {47, 0}},
    {"KeyI", 34, false, {12, 0}},
    {"KeyP", 35, false, {19, 0}},
    {"Enter", 36, false, {40, 0}},
    {"KeyL", 37, false, {15, 0}},
    {"KeyJ", 38, false, {13, 0}},
    {"Quote", 39, false, {52, 0}},
    {"KeyK", 40, false, {14, 0}},
    {"Semicolon", 41, false, {51, 0}},
    {"Backslash", 42, false, {49, 50}},
    {"Comma", 43, false, {54, 0}},
    {"Slash", 44, false, {56, 0}},
    {"KeyN", 45, false, {17, 0}},
    {"KeyM", 46, false, {16, 0}},
    {"Period", 47, false, {55, 0}},
    {"Tab", 48, false, {43, 0}},
    {"Space", 49, false, {44, 0}},
    {"Backquote", 50, false, {53, 0}},
    {"Backspace", 51, false, {42, 0}},
    {"Escape", 53, false, {41, 0}},
    {"MetaRight", 54, false, {231, 0}},
    {"MetaLeft", 55, false, {227, 0}},
    {"ShiftLeft", 56, false, {225, 0}},
    {"CapsLock", 57, false, {57, 0}},
    {"AltLeft", 58, false, {226, 0}},
    {"ControlLeft", 59, false, {224, 0}},
    {"ShiftRight", 60, false, {229, 0}},
    {"AltRight", 61, false, {230, 0}},
    {"ControlRight", 62, false, {228, 0}},
    {"Fn", 63, false, {0, 0}},
    {"F17", 64, false, {108, 0}},
    {"NumpadDecimal", 65, false, {99, 0}},
    {"NumpadMultiply", 67, false, {85, 0}},
    {"NumpadAdd", 69, false, {87, 0}},
    {"NumLock", 71, false, {83, 0}},
    {"NumpadDivide", 75, false, {84, 0}},
    {"NumpadEnter", 76, false, {88, 0}},
    {"NumpadSubtract", 78, false, {86, 0}},
    {"F18", 79, false, {109, 0}},
    {"F19", 80, false, {110, 0}},
    {"NumpadEqual", 81, false, {103, 0}},
    {"Numpad0", 82, false, {98, 0}},
    {"Numpad1", 83, false, {89, 0}},
    {"Numpad2", 84, false, {90, 0}},
    {"Numpad3", 85, false, {91, 0}},
    {"Numpad4", 86, false, {92, 0}},
    {"Numpad5", 87, false, {93, 0}},
    {"Numpad6", 88, false, {94, 0}},
    {"Numpad7", 89, false, {95, 0}},
    {"F20", 90, false, {111, 0}},
    {"Numpad8", 91, false, {96, 0}},
    {"Numpad9", 92, false, {97, 0}},
    {"F5", 96, false, {62, 0}},
    {"F6", 97, false, {63, 0}},
    {"F7", 98, false, {64, 0}},
    {"F3", 99, false, {60, 0}},
    {"F8", 100, false, {65, 0}},
    {"F9", 101, false, {66, 0}},
    {"F11", 103, false, {68, 0}},
    {"F13", 105, false, {70, 104}},
    {"PrintScreen", 105, true, {0, 0}},
    {"F16", 106, false, {107, 0}},
    {"F14", 107, false, {71, 105}},
    {"ScrollLock", 107, true, {0, 0}},
    {"F10", 109, false, {67, 0}},
    {"ContextMenu", 110, false, {101, 0}},
    {"F12", 111, false, {69, 0}},
    {"F15", 113, false, {72, 106}},
    {"Pause", 113, true, {0, 0}},
    {"Help", 114, true, {0, 0}},
    {"Insert", 114, false, {73, 0}},
    {"Home", 115, false, {74, 0}},
    {"PageUp", 116, false, {75, 0}},
    {"Delete", 117, false, {76, 0}},
    {"F4", 118, false, {61, 0}},
    {"End", 119, false, {77, 0}},
    {"F2", 120, false, {59, 0}},
    {"PageDown", 121, false, {78, 0}},
    {"F1", 122, false, {58, 0}},
    {"ArrowLeft", 123, false, {80, 0}},
    {"ArrowRight", 124, false, {79, 0}},
    {"ArrowDown", 125, false, {81, 0}},
    {"ArrowUp", 126, false, {82, 0}},
}};

// Direct tables built once from kKeys, so that every look-up on the key path is an index.
struct Index {
    // Row numbers differ from codes wherever codes are skipped: there is no code 52, so Escape,
    // code 53, sits in row 52. The highest code in the table is 126.
    std::array<std::int16_t, 128> row_of_code{};   // canonical row, -1 for none
    // Sized for the highest usage in the table, 231 for MetaRight. The constructor writes without
    // a bounds check, so a row with a larger usage or code needs a larger array.
    std::array<std::int16_t, 232> row_of_usage{};  // -1 for none
    Index() {
        row_of_code.fill(-1);
        row_of_usage.fill(-1);
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            const KeyRow& row = kKeys[i];
            // Without this, PrintScreen would overwrite F13 at code 105, and key_name_of_code
            // would return an alias.
            if (row.alias) continue;
            row_of_code[row.code] = static_cast<std::int16_t>(i);
            for (std::uint32_t usage : row.usages) {
                // Zero fills an unused slot and must not claim entry 0, so usage 0 stays without a
                // name.
                if (usage != 0) row_of_usage[usage] = static_cast<std::int16_t>(i);
            }
        }
    }
};

// The language makes the first call build the static exactly once, even when several threads
// arrive together. Afterwards it is only read.
const Index& index() {
    static const Index built;
    return built;
}

}  // namespace

// Because aliases count here, the way back can give another name: "PrintScreen" yields 105, and
// key_name_of_code(105) yields "F13".
std::optional<std::uint16_t> virtual_key_of_name(std::string_view name) {
    // The longest names, such as "NumpadMultiply", have 14 characters. A longer name added to the
    // table would not be found until this limit is raised.
    if (name.empty() || name.size() > 14) return std::nullopt;
    for (const KeyRow& row : kKeys) {
        if (row.name.size() == name.size() && row.name == name) return row.code;
    }
    return std::nullopt;
}

// Both a code past the array, such as 200, and a gap inside it, such as 52, give no name.
std::optional<std::string_view> key_name_of_code(std::uint16_t code) {
    if (code >= index().row_of_code.size()) return std::nullopt;
    std::int16_t row = index().row_of_code[code];
    if (row < 0) return std::nullopt;
    return kKeys[static_cast<std::size_t>(row)].name;
}

// Either usage of a key leads to the same name: 70 and 104 both give "F13".
std::optional<std::string_view> hid_usage_name(std::uint32_t usage) {
    if (usage >= index().row_of_usage.size()) return std::nullopt;
    std::int16_t row = index().row_of_usage[usage];
    if (row < 0) return std::nullopt;
    return kKeys[static_cast<std::size_t>(row)].name;
}

// Names are matched exactly, and repeating one changes nothing because the bits are ORed. "shift"
// with "cmd" gives 0x20000 | 0x100000 = 0x120000.
std::uint64_t modifier_mask(const std::vector<std::string>& names) {
    std::uint64_t mask = 0;
    for (const std::string& name : names) {
        if (name == "shift")
            mask |= 0x20000;
        else if (name == "ctrl")
            mask |= 0x40000;
        else if (name == "alt")
            mask |= 0x80000;
        else if (name == "cmd")
            mask |= 0x100000;
    }
    return mask;
}

// For "cmd+shift+KeyZ" the last plus is at index 9, so "cmd" and "shift" become 0x120000 and the
// key is "KeyZ". Neither the modifiers nor the key are validated: "foo+KeyA" gives no modifiers
// and "KeyA". The caller must keep the text alive as long as it uses the key.
Combo parse_combo(std::string_view text) {
    std::size_t plus = text.rfind('+');
    // A trailing plus would leave an empty key, so "cmd+" comes back whole as the key, with no
    // modifiers.
    if (plus == std::string_view::npos || plus + 1 == text.size()) return {0, text};
    std::vector<std::string> parts;
    std::string_view rest = text.substr(0, plus);
    for (;;) {
        std::size_t next = rest.find('+');
        parts.emplace_back(rest.substr(0, next));
        // This test follows the emplace_back because the last part has no plus after it. With
        // npos, substr has already taken all that remained.
        if (next == std::string_view::npos) break;
        rest.remove_prefix(next + 1);
    }
    // 0x1e0000 is the OR of the four masks above, which keeps the result within the range that
    // Combo promises.
    return {modifier_mask(parts) & 0x1e0000, text.substr(plus + 1)};
}

// The names come in table order. Those of an alias and its owner both appear, so the list is
// longer than the set of distinct codes.
std::vector<std::string_view> all_key_names() {
    std::vector<std::string_view> names;
    for (const KeyRow& row : kKeys)
        names.push_back(row.name);
    return names;
}

}  // namespace tessel_lib::engine
