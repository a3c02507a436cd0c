/*
 * Translates the stored settings into tables looked up by key code or button number.
 * compile_config starts from an empty result in which everything is off, fills in what the enabled
 * scenes ask for, and marks the keys last, once the tables are complete. Names that cannot be
 * resolved drop their own entry and leave the rest standing. compile_cheat_settings is separate
 * and parses the trigger text into plain numbers. Neither keeps state or touches the engine.
 */
#include "engine/compiled_config.h"

#include <algorithm>
#include <cstdint>

#include "engine/keys.h"
#include "platform/events.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;

void insert_rule(KeyRules& rules, std::string_view combo, CompiledRule rule) {
    Combo parsed = parse_combo(combo);
    std::optional<std::uint16_t> code = virtual_key_of_name(parsed.key);
    if (!code) return;
    // Replaces whatever modifiers the caller's rule carried; the callers here leave them at 0.
    rule.mods = parsed.modifiers;
    rules[*code].push_back(std::move(rule));
}

namespace {

// The form shared by the scene rules: no application scope, keep set, and a plain tap.
CompiledRule fixed_rule(Action action) {
    return CompiledRule{std::move(action), std::nullopt, 0, true, PressKind::Tap};
}

// An act that is none of the three names gets the key of the area shot with Control added.
Action screenshot_action(const std::string& act) {
    if (act == "area") return {Action::Key{21, flag::kCommand | flag::kShift}};
    if (act == "full") return {Action::Key{20, flag::kCommand | flag::kShift}};
    if (act == "tool") return {Action::Key{23, flag::kCommand | flag::kShift}};
    return {Action::Key{21, flag::kCommand | flag::kControl | flag::kShift}};
}

// An unknown target key gives no action and so no rule, whereas an unknown kind gives Nothing,
// which still becomes a rule for its key.
std::optional<Action> own_rule_action(const config::Rule& rule) {
    if (rule.kind == "key") {
        std::optional<std::uint16_t> code = virtual_key_of_name(rule.to);
        if (!code) return std::nullopt;
        return Action{Action::Key{*code, modifier_mask(rule.toMods)}};
    }
    if (rule.kind == "app") return Action{Action::App{rule.appPath}};
    return Action{Action::Nothing{}};
}

PressKind press_kind_of(const std::string& how) {
    if (how == "hold") return PressKind::Hold;
    if (how == "double") return PressKind::Double;
    return PressKind::Tap;
}

// A button number: an optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> button_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot wrap. With 1844674407370955161 so far,
        // a digit 5 just fits in 64 bits, while for a 6 the limit drops to 1844674407370955160 and
        // the text is refused.
        if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr std::uint64_t kMaxPositive = INT64_MAX;
    if (!negative) {
        if (magnitude > kMaxPositive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    // The negative side reaches one further, to 9223372036854775808. That value is returned as
    // INT64_MIN directly, because its positive form does not fit and could not be negated.
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

std::optional<Action> mouse_action(const config::Config& settings, const std::string& key,
                                   const std::string& value) {
    if (value == "back") return Action{Action::Key{33, flag::kCommand}};
    if (value == "forward") return Action{Action::Key{30, flag::kCommand}};
    if (value == "copy") return Action{Action::Key{8, flag::kCommand}};
    if (value == "paste") return Action{Action::Key{9, flag::kCommand}};
    if (value == "mission") return Action{Action::MissionControl{}};
    if (value == "desktop") return Action{Action::Key{103, 0}};
    if (value == "key") {
        // The target key is found by the button's text as written, not by its number, so "4" and
        // "+4" are different entries here.
        auto it = settings.mouseKey.find(key);
        if (it == settings.mouseKey.end()) return std::nullopt;
        std::optional<std::uint16_t> code = virtual_key_of_name(it->second.to);
        if (!code) return std::nullopt;
        return Action{Action::Key{*code, modifier_mask(it->second.toMods)}};
    }
    return std::nullopt;
}

// Rules for the same key pile up in the order lock, screenshot, launch, then the user's own, and
// insert_rule keeps that order.
void compile_rules(const config::Config& settings, KeyRules& rules) {
    const config::Scenes& scenes = settings.scenes;
    if (scenes.lock) {
        insert_rule(rules, settings.lock.code, fixed_rule({Action::Lock{settings.lock.act}}));
    }
    if (scenes.shot) {
        insert_rule(rules, settings.shot.code, fixed_rule(screenshot_action(settings.shot.act)));
    }
    if (scenes.launch) {
        for (const config::LaunchRule& launch : settings.launch) {
            insert_rule(rules, launch.code, fixed_rule({Action::App{launch.path}}));
        }
    }
    for (const config::Rule& rule : settings.mine) {
        if (!rule.on) continue;
        std::optional<Action> action = own_rule_action(rule);
        if (!action) continue;
        CompiledRule compiled{std::move(*action), std::nullopt, 0, rule.keep,
                              press_kind_of(rule.how)};
        // A rule scoped to "some" with no applications gets an empty set, which differs from no
        // set at all: the first names no application, the second sets no limit.
        if (rule.scope == "some") compiled.scope = AppSet(rule.apps.begin(), rule.apps.end());
        insert_rule(rules, rule.from, std::move(compiled));
    }
}

void compile_mouse(const config::Config& settings, std::map<std::int64_t, Action>& actions) {
    if (!settings.scenes.mouse) return;
    for (const auto& [key, value] : settings.mouse) {
        std::optional<std::int64_t> button = button_number(key);
        if (!button) continue;
        std::optional<Action> action = mouse_action(settings, key, value);
        if (!action) continue;
        // Texts that give the same number, such as "4" and "+4", share one entry, and the one met
        // later wins.
        actions.insert_or_assign(*button, std::move(*action));
    }
}

// Maps the key pressed to the key it stands in for. A row that is missing from the settings or
// switched off adds nothing.
void compile_fill(const config::Config& settings,
                  std::unordered_map<std::uint16_t, std::uint16_t>& fill) {
    static constexpr struct {
        const char* key;
        std::uint16_t from;
        std::uint16_t to;
    } kFill[] = {{"home", 123, 115},     {"end", 124, 119},   {"pageUp", 126, 116},
                 {"pageDown", 125, 121}, {"fwdDel", 51, 117}, {"insert", 34, 114}};
    for (const auto& row : kFill) {
        auto it = settings.fill.find(row.key);
        if (it != settings.fill.end() && it->second) fill[row.from] = row.to;
    }
}

// Codes of 256 and above have no slot and are skipped; KeyMarks::maybe answers true for them, so
// their rules are still found. A key in several tables collects one bit for each.
void mark_keys(CompiledConfig& compiled) {
    auto mark = [&](std::uint16_t code, std::uint8_t bit) {
        if (code < compiled.key_marks.marks.size()) compiled.key_marks.marks[code] |= bit;
    };
    for (const auto& entry : compiled.key_rules)
        mark(entry.first, KeyMarks::kRules);
    for (std::uint16_t code : compiled.off_keys)
        mark(code, KeyMarks::kOff);
    for (const auto& entry : compiled.fill_keys)
        mark(entry.first, KeyMarks::kFill);
}

}  // namespace

CompiledConfig compile_config(const config::Config& settings) {
    const config::Scenes& scenes = settings.scenes;
    CompiledConfig compiled;
    compiled.all_paused = settings.paused;
    compile_rules(settings, compiled.key_rules);
    compile_mouse(settings, compiled.mouse_actions);
    if (scenes.guard) {
        compiled.cmd_q_guard = settings.guard.cmdQ;
        if (settings.guard.f11) compiled.off_keys.insert(103);
        if (settings.guard.insert) compiled.off_keys.insert(114);
    }
    if (scenes.caps)
        compiled.caps_mode = settings.capsHold ? CapsMode::TapAndHold : CapsMode::TapOnly;
    if (scenes.habit) compiled.habit_prefs = settings.habit;
    if (scenes.fill) compile_fill(settings, compiled.fill_keys);
    if (scenes.scroll) {
        // Unknown text falls differently for the two devices: the wheel is natural for "natural"
        // alone, the pad for everything but "classic".
        compiled.scroll_prefs =
            ScrollPrefs{settings.scroll.mouse == "natural", settings.scroll.pad != "classic",
                        settings.scroll.smooth};
    }
    // Paused applications are taken whatever scenes are on.
    for (const config::AppEntry& app : settings.apps) {
        if (app.paused) compiled.paused_apps.insert(app.bundle);
    }
    // Must follow the last change to the rules, off keys and fill keys: a key below 256 left
    // unmarked would be taken as named by no table.
    mark_keys(compiled);
    return compiled;
}

// The trigger reads as mode, colon, rest: "hold:rcmd" gives hold with modifier 1. Text without a
// colon is ignored whole and means a double tap of Command. The views point into `settings`, which
// outlives them here.
CheatSettings compile_cheat_settings(const config::Config& settings) {
    CheatSettings cheat;
    cheat.enabled = settings.cheatPop;
    std::string_view trigger = settings.cheatTrig;
    std::string_view mode = "double";
    std::string_view rest = "cmd";
    if (std::size_t colon = trigger.find(':'); colon != std::string_view::npos) {
        mode = trigger.substr(0, colon);
        rest = trigger.substr(colon + 1);
    }
    cheat.hold = mode == "hold";
    if (mode == "combo") {
        Combo combo = parse_combo(rest);
        if (std::optional<std::uint16_t> code = virtual_key_of_name(combo.key)) {
            // Key 44 with modifiers 0x100000 becomes 0x100000002C: the low 16 bits give the key
            // back and a shift by 16 the modifiers. An unknown key leaves 0, so the trigger falls
            // back to the double tap.
            cheat.combo = *code | (combo.modifiers << 16);
        }
    }
    if (rest == "rcmd")
        cheat.modifier = 1;
    else if (rest == "ctrl")
        cheat.modifier = 2;
    else if (rest == "alt")
        cheat.modifier = 3;
    // Keeps the wait between half a second and five seconds: 200 becomes 500 and 9000 becomes
    // 5000.
    cheat.hold_ms = std::clamp<std::uint64_t>(settings.cheatHoldMs, 500, 5000);
    return cheat;
}

}  // namespace tessel_lib::engine
