// The stable text forms of events and flags that keysim prints and scripts expect.
//
//   KeyA down [shift lshift]      a keyDown with its flags
//   KeyA repeat                   an auto-repeated keyDown
//   KeyA up
//   MetaRight press [cmd rcmd]    a flagsChanged that puts a modifier key down ...
//   MetaRight release             ... or up; CapsLock toggle [caps] for the Caps Lock key
//   button 3 down                 other mouse buttons
//   scroll 0 -3 [continuous]      scroll wheel: the fixed-point deltas, vertical then horizontal
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/workspace.h"

namespace tessel_sim_machine {

// Flag words as tokens: caps shift ctrl alt cmd fn, then the device bits lctrl lshift rshift
// lcmd rcmd lalt ralt rctrl, then what is left in hex. Empty for 0.
std::string flags_text(std::uint64_t flags);

// "KeyA" for named codes, "code52" otherwise.
std::string key_text(std::uint16_t code);
// Accepts key names and "codeN".
std::optional<std::uint16_t> key_of_text(std::string_view text);

std::string event_text(const tessel_platform::Event& event);

// "app-opened <id>", "mission-control", "screen-locked", ... for a recorded workspace effect.
std::string workspace_text(const tessel_platform::WorkspaceEffect& effect);

}  // namespace tessel_sim_machine
