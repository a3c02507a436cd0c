// The engine's per-key state: guards, Caps Lock, pending holds, last short presses, held
// modifiers and the Finder cut (EngineState, behind the engine mutex), and what each held key
// was turned into (the down-key memory, behind its own mutex). The two mutexes are never held
// together, and nothing is posted, run or started while either is held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/key_slots.h"
#include "engine/modifier_keys.h"
#include "engine/rules.h"
#include "platform/clock.h"

namespace tessel_lib::engine {

using tessel_platform::Instant;

struct PendingHold {
    std::uint64_t press_id = 0;
    bool fired = false;
};

struct ShortPress {
    Instant time;
    std::uint64_t press_id = 0;
};

struct HeldModifier {
    Instant press_time;
    std::uint64_t press_id = 0;
    std::uint64_t consumed_flags = 0;
    bool used = false;
    bool hold_fired = false;
    // The rules the press was resolved to; its release taps with these.
    std::optional<ResolvedKey> resolved;
};

enum class CapsState { None, Pending, HoldFired };

struct EngineState {
    std::optional<Instant> cmd_q_press_time;
    bool cmd_q_fired = false;
    std::uint64_t caps_press_id = 0;
    CapsState caps_state = CapsState::None;
    KeySlots<PendingHold> pending_holds;
    KeySlots<ShortPress> last_short_presses;
    std::array<std::optional<HeldModifier>, kModifierSlots> held_modifiers;
    std::array<std::optional<Instant>, kModifierSlots> last_modifier_taps;
    bool finder_cut_pending = false;
};

// EngineState behind the engine mutex. Every operation holds the mutex for its whole, short,
// non-blocking duration.
class EngineStateBox {
  public:
    // Replaces the state with a fresh one (every apply of settings).
    void reset();

    // Runs `fn` on the state under the mutex; `fn` must not post, run or start anything.
    template <typename Fn>
    auto with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(state_);
    }

    bool fire_pending_hold(std::uint16_t code, std::uint64_t press_id);
    bool is_double_press(std::uint16_t code, Instant now);
    void record_press(std::uint16_t code, Instant time, std::uint64_t press_id);
    bool is_latest_press(std::uint16_t code, std::uint64_t press_id);
    bool take_caps_hold(std::uint64_t press_id);
    void set_cut_pending();
    bool take_cut_pending();
    void clear_cut_pending();
    void forget_pending_key(std::uint16_t code);
    bool is_latest_modifier_press(std::uint16_t code, Instant time);
    bool fire_modifier_hold(std::uint16_t code, std::uint64_t press_id);
    // `incoming` without the consumed flags of all held modifier keys.
    std::uint64_t held_modifier_flags(std::uint64_t incoming);

  private:
    std::mutex mutex_;
    EngineState state_;
};

// What a key's last keyDown became.
struct DownKey {
    enum class Kind { Rewritten, Swallowed };
    Kind kind = Kind::Rewritten;
    // Rewritten: the code the passed event carried. Swallowed: the code after the scenes'
    // conversions.
    std::uint16_t key_code = 0;
    // Rewritten: the passed event's flags masked with 0x9e0000.
    std::uint64_t flags = 0;
    // Swallowed: the rules the press was resolved to, so that its release finishes the same
    // press even when a modifier or the front application changed meanwhile. None when the
    // press met no rule.
    std::optional<ResolvedKey> resolved;
};

// The down-key memory: at most one entry per key code.
class DownKeyMemory {
  public:
    void put(std::uint16_t code, DownKey entry);
    std::optional<DownKey> find(std::uint16_t code) const;
    std::optional<DownKey> take(std::uint16_t code);
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    KeySlots<DownKey> keys_;
};

}  // namespace tessel_lib::engine
