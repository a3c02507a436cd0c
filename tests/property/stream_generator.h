// Random input streams for the stuck-key property: keys, modifiers, combinations, repeats,
// mouse buttons, the left button, scrolling and time, with settings (tap, hold, double and
// modifier rules, scenes, the cheat-sheet gestures, pause), front applications (one of them
// paused by some settings) and the engine's modes switched under the user's fingers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_property {

// Every settings line the streams use; each must be accepted as it is.
const std::vector<std::string>& settings_lines();

// `count` lines, the same for the same seed.
std::vector<std::string> random_stream(std::uint64_t seed, std::size_t count);

}  // namespace tessel_property
