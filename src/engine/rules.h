// Picking the rules of one key for the front application and the held modifiers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/action.h"
#include "engine/compiled_config.h"

namespace tessel_lib::engine {

// The actions point into the compiled settings they were resolved from; a resolution kept
// past the event (a swallowed press, a timer) holds those settings in `settings`, so that an
// apply meanwhile cannot free them.
struct ResolvedKey {
    const Action* once = nullptr;     // a single press
    const Action* hold = nullptr;     // held for 500 ms
    const Action* double_ = nullptr;  // a second press within 300 ms
    std::uint64_t mask = 0;           // the modifiers the chosen rules were written for
    bool keep = true;                 // every chosen rule keeps the key's own function
    // The settings the actions point into, and a hold on them that is taken only when the tap
    // lets go of them while the press still needs them (see Engine::pin).
    const CompiledConfig* source = nullptr;
    std::shared_ptr<const CompiledConfig> settings;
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

// Makes `resolved` hold `settings` when it points into them.
inline void pin_settings(ResolvedKey& resolved,
                         const std::shared_ptr<const CompiledConfig>& settings) {
    if (resolved.source == settings.get() && !resolved.settings) resolved.settings = settings;
}

}  // namespace tessel_lib::engine
