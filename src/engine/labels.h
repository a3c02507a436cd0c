// The short Chinese labels of actions, key combos and rules that the key-test page shows.
#pragma once

#include <cstdint>
#include <string>

#include "engine/action.h"

namespace tessel_lib::engine {

struct ResolvedKey;

// "⌃⌥⇧⌘" as the flags have them, then "{{KeyName}}" ("{{?}}" for a code without a name).
std::string combo_label(std::uint16_t key_code, std::uint64_t flags);
std::string action_label(const Action& action);
std::string rule_label(const ResolvedKey& resolved);

}  // namespace tessel_lib::engine
