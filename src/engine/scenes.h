// The built-in key scenes, as steps of handle_key_event: modifiers carried by remapped modifier
// keys taken off, switched-off keys, PC keys made with the right Command key, Windows editing
// habits, the Command-Q guard and the Caps Lock key.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;
struct CompiledConfig;

// The key as the steps see it; the conversions change code and flags.
struct KeyStep {
    Engine& engine;
    const CompiledConfig& settings;
    std::string_view front;
    tessel_platform::Event& event;
    bool is_down;  // the keyDown form (fresh or repeated)
    std::uint16_t code;
    std::uint64_t flags;
};

enum class SceneResult { Continue, Swallow };

// Step 1: takes the flags of held modifier keys whose rules take their function away off the
// event; in the keyDown form marks the held modifier keys used.
void take_off_consumed_modifiers(KeyStep& key);

// Step 3 (keyDown form): a switched-off key without a rule of its own is swallowed.
SceneResult switched_off_keys(KeyStep& key);

// Step 4 (keyDown form): PC keys and editing habits; writes the converted key into the event.
void convert_key(KeyStep& key);

// Step 5, for key code 12.
SceneResult command_q_guard(KeyStep& key);

// Step 6, for key code 79 while the Caps Lock scene is on.
SceneResult caps_lock_key(KeyStep& key);

// The 16 applications in which the editing habits do nothing.
bool habit_excluded_app(std::string_view bundle_id);

}  // namespace tessel_lib::engine
