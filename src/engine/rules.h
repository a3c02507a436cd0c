// Picking the rules of one key for the front application and the held modifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/action.h"
#include "engine/compiled_config.h"

namespace tessel_lib::engine {

struct ResolvedKey {
    std::optional<Action> once;     // a single press
    std::optional<Action> hold;     // held for 500 ms
    std::optional<Action> double_;  // a second press within 300 ms
    std::uint64_t mask = 0;         // the modifiers the chosen rules were written for
    bool keep = true;               // every chosen rule keeps the key's own function
    bool operator==(const ResolvedKey&) const = default;
};

// Rules scoped to the front application override unscoped ones slot by slot; within each kind
// the last matching rule wins. A key pressed with modifiers that no rule names falls back to its
// rules without modifiers.
std::optional<ResolvedKey> resolve_key_rules(const KeyRules& rules, std::string_view front,
                                             std::uint16_t code, std::uint64_t flags);

}  // namespace tessel_lib::engine
