// The cheat-sheet gesture, watched inside the tap callback before the pause test: a double tap
// of a modifier alone, holding it alone, or a key combination that toggles the sheet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/compiled_config.h"
#include "platform/clock.h"
#include "platform/events.h"

namespace tessel_lib::engine {

class Engine;

struct CheatTriggerState {
    std::atomic<bool> flag{false};  // the sheet is meant to be visible
    std::atomic<std::uint64_t> event_counter{0};
    // The key whose keyDown the combination swallowed, until that key's keyUp (swallowed too,
    // as are the repeats in between) or a settings apply; kNoComboPress when none. It belongs to
    // that press alone, so a change of trigger or of mode in between never swallows the release of
    // another press.
    static constexpr std::int32_t kNoComboPress = -1;
    std::atomic<std::int32_t> combo_down{kNoComboPress};
    std::mutex double_tap_mutex;
    std::optional<tessel_platform::Instant> press_time;     // under double_tap_mutex
    std::optional<tessel_platform::Instant> last_tap_time;  // under double_tap_mutex
};

enum class CheatStep { Continue, Swallow };

// Event-tap thread; run when CHEAT_ENABLED or the cheat flag is set.
CheatStep cheat_trigger_step(Engine& engine, const CheatSettings& settings,
                             const tessel_platform::Event& event);

// Event-tap thread, for every keyDown from outside, whatever the mode: whether it repeats the
// press the combination swallowed (and is swallowed with it, whatever modifiers are down by
// now, or the key would reach the application without ever coming up).
bool take_combo_repeat(Engine& engine, const tessel_platform::Event& event);

// Event-tap thread, for every keyUp from outside, whatever the mode: whether it ends the press
// the combination swallowed (and must be swallowed too); the press is forgotten then.
bool take_combo_release(Engine& engine, const tessel_platform::Event& event);

void open_cheat_sheet(Engine& engine);
void close_cheat_sheet(Engine& engine);

}  // namespace tessel_lib::engine
