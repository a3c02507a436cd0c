// Picking the rules of one key for the front application and the held modifiers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/action.h"
#include "engine/compiled_config.h"

namespace tessel_lib::engine {

// The actions point into the compiled settings they were resolved from (`source`).
struct ResolvedKey {
    const Action* once = nullptr;     // a single press
    const Action* hold = nullptr;     // held for 500 ms
    const Action* double_ = nullptr;  // a second press within 300 ms
    std::uint64_t mask = 0;           // the modifiers the chosen rules were written for
    bool keep = true;                 // every chosen rule keeps the key's own function
    // The settings the actions point into. Not held: whoever keeps the resolution past the
    // event takes a hold on them only when the tap lets go of them (see Engine::pin).
    const CompiledConfig* source = nullptr;
};

// Rules scoped to the front application override unscoped ones slot by slot; within each kind
// the last matching rule wins. A key pressed with modifiers that no rule names falls back to its
// rules without modifiers. `source` is left empty; see keep_settings.
std::optional<ResolvedKey> resolve_key_rules(const KeyRules& rules, std::string_view front,
                                             std::uint16_t code, std::uint64_t flags);

// The same on the compiled settings, without a look-up for a key that has no rules.
std::optional<ResolvedKey> resolve_key_rules(const CompiledConfig& settings, std::string_view front,
                                             std::uint16_t code, std::uint64_t flags);

// Records the settings `resolved` was resolved from, for a press whose release or timers still
// need its rules. Nothing is shared per press: the engine takes a hold on those settings for
// the press only when the tap moves on to others while it lasts.
void keep_settings(ResolvedKey& resolved, const CompiledConfig& from);

// Appends "按一下=… 按住=… 连按=…": the debug texts of the three slots, as the match lines show
// them.
void append_press_actions(TextBuffer& out, const ResolvedKey& resolved);

// Makes `pin` hold `settings` when `source` is them (see Engine::pin).
inline void pin_settings(const CompiledConfig* source, std::shared_ptr<const CompiledConfig>& pin,
                         const std::shared_ptr<const CompiledConfig>& settings) {
    if (source == settings.get() && !pin) pin = settings;
}

// The same for a press's rules, when it has any.
inline void pin_settings(const std::optional<ResolvedKey>& resolved,
                         std::shared_ptr<const CompiledConfig>& pin,
                         const std::shared_ptr<const CompiledConfig>& settings) {
    if (resolved) pin_settings(resolved->source, pin, settings);
}

}  // namespace tessel_lib::engine
