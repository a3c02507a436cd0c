// The settings in the form the key path reads them: compiled once per apply, immutable, and
// swapped in whole, so that handling an event never touches `Config`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/config.h"
#include "engine/action.h"

namespace tessel_lib::engine {

// A set of bundle identifiers that can be asked with a string_view without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
using AppSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct CompiledRule {
    Action action;
    std::optional<AppSet> scope;  // present only for rules scoped to "some" applications
    std::uint64_t mods = 0;       // modifier flags of the trigger combo
    bool keep = false;
    PressKind press_kind = PressKind::Tap;
};

using KeyRules = std::unordered_map<std::uint16_t, std::vector<CompiledRule>>;

struct ScrollPrefs {
    bool wheel_natural = false;
    bool pad_natural = true;
    bool smooth = true;
    bool operator==(const ScrollPrefs&) const = default;
};

enum class CapsMode { Off, TapOnly, TapAndHold };

// Which per-key tables name a key, for codes below 256: every key event asks, most keys are
// named by none, and a hash look-up for each table would cost more than the rest of the path.
struct KeyMarks {
    static constexpr std::uint8_t kRules = 1;
    static constexpr std::uint8_t kOff = 2;
    static constexpr std::uint8_t kFill = 4;
    // True also for codes the marks do not cover, whose tables must be looked up.
    bool maybe(std::uint16_t code, std::uint8_t mark) const {
        return code >= marks.size() || (marks[code] & mark) != 0;
    }
    std::array<std::uint8_t, 256> marks{};
};

// Shared (see keep_settings) so that what a press or a timer points into outlives an apply.
struct CompiledConfig : std::enable_shared_from_this<CompiledConfig> {
    std::optional<config::Habit> habit_prefs;
    KeyRules key_rules;
    std::map<std::int64_t, Action> mouse_actions;
    std::unordered_set<std::uint16_t> off_keys;
    AppSet paused_apps;
    std::unordered_map<std::uint16_t, std::uint16_t> fill_keys;
    std::optional<ScrollPrefs> scroll_prefs;
    CapsMode caps_mode = CapsMode::Off;
    bool cmd_q_guard = false;
    bool all_paused = false;
    KeyMarks key_marks;  // of key_rules, off_keys and fill_keys
};

// The cheat-sheet trigger as the settings ask for it.
struct CheatSettings {
    bool enabled = false;          // CHEAT_ENABLED
    bool hold = false;             // CHEAT_HOLD
    std::uint64_t combo = 0;       // CHEAT_COMBO: key code | modifiers << 16, 0 for none
    std::uint64_t modifier = 0;    // CHEAT_MODIFIER: 0 cmd, 1 rcmd, 2 ctrl, 3 alt
    std::uint64_t hold_ms = 1500;  // CHEAT_HOLD_MS
    bool operator==(const CheatSettings&) const = default;
};

// Appends `rule` to the rules of the combo's key, with the combo's modifiers; a combo whose key
// names no key drops the rule.
void insert_rule(KeyRules& rules, std::string_view combo, CompiledRule rule);

// The compiled form of the key and mouse rules and scenes (the pure part of an apply).
CompiledConfig compile_config(const config::Config& settings);

CheatSettings compile_cheat_settings(const config::Config& settings);

}  // namespace tessel_lib::engine
