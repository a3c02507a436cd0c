// The engine's per-key state: guards, Caps Lock, pending holds, last short presses, held
// modifiers and the Finder cut (EngineState, behind the engine mutex, since timers and applies
// touch it too), and what each held key was turned into (the down-key memory, which only the
// event-tap thread touches). Nothing is posted, run or started while the mutex is held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "engine/key_slots.h"
#include "engine/modifier_keys.h"
#include "engine/rules.h"
#include "platform/clock.h"
#include "platform/events.h"

namespace tessel_lib::engine {

using tessel_platform::Instant;

struct PendingHold {
    std::uint64_t press_id = 0;
    bool fired = false;
};

// The presses whose hold is still to be decided, at most one per key. Keys below 256 (every key
// of a keyboard) have one atomic word each, so that the press, its release and the hold timer
// each store, swap or compare one word instead of taking the engine mutex; other codes live in
// a map behind a mutex of its own.
class PendingHolds {
  public:
    void put(std::uint16_t code, std::uint64_t press_id);
    std::optional<PendingHold> take(std::uint16_t code);
    // Marks the press's hold fired; false when the key's pending press is another or none, or
    // its hold fired already.
    bool fire(std::uint16_t code, std::uint64_t press_id);
    bool contains(std::uint16_t code) const;
    void clear();

  private:
    static constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kFired = 1;
    static std::uint64_t word_of(PendingHold hold) {
        return kPresent | (hold.press_id << 1) | (hold.fired ? kFired : 0);
    }
    static PendingHold hold_of(std::uint64_t word) {
        return PendingHold{(word & ~kPresent) >> 1, (word & kFired) != 0};
    }

    std::array<std::atomic<std::uint64_t>, 256> words_{};
    mutable std::mutex mutex_;
    std::unordered_map<std::uint16_t, PendingHold> others_;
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
    std::shared_ptr<const CompiledConfig> pin;  // see Engine::pin
};

enum class CapsState { None, Pending, HoldFired };

struct EngineState {
    std::optional<Instant> cmd_q_press_time;
    bool cmd_q_fired = false;
    std::uint64_t caps_press_id = 0;
    CapsState caps_state = CapsState::None;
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

    // Records the press of the modifier key in `slot`; the modifiers held already count as used.
    void hold_modifier(std::size_t slot, HeldModifier held);
    // The consumed flags of the held modifier keys still down in `event_flags` (forgetting those
    // released meanwhile); a key press (`is_down`) marks them used.
    std::uint64_t consumed_modifier_flags(std::uint64_t event_flags, bool is_down);

    PendingHolds& pending_holds() { return pending_holds_; }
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
    // Makes the held modifier keys' rules that point into `settings` hold them.
    void pin(const std::shared_ptr<const CompiledConfig>& settings);

  private:
    std::mutex mutex_;
    EngineState state_;
    PendingHolds pending_holds_;
    // False when no modifier key can be held, so that neither a key event nor a posting need
    // take the mutex to find none. Only the tap thread (which records presses) sets and clears
    // it; a reset leaves it set, which costs one look.
    std::atomic<bool> may_hold_modifiers_{false};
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
    // Rewritten: the key reached the system as another key, or with modifiers its press did not
    // carry, so the hardware's own release would not let go of all of it.
    bool reshaped = false;
    // Swallowed: the rules the press was resolved to, so that its release finishes the same
    // press even when a modifier or the front application changed meanwhile. None when the
    // press met no rule.
    std::optional<ResolvedKey> resolved;
    std::shared_ptr<const CompiledConfig> pin;  // see Engine::pin

    // A press passed on as `key_code` with `flags` (only the rewrite mask's bits are kept).
    static DownKey rewritten(std::uint16_t key_code, std::uint64_t flags, bool reshaped) {
        return DownKey{
            Kind::Rewritten, key_code,     flags & tessel_platform::event_flag::kRewriteMask,
            reshaped,        std::nullopt, nullptr};
    }
    static DownKey swallowed(std::uint16_t key_code, std::optional<ResolvedKey> resolved) {
        return DownKey{Kind::Swallowed, key_code, 0, false, std::move(resolved), nullptr};
    }
};

// The down-key memory: at most one entry per key code. Event-tap thread only (the callback
// runs on that one thread), so it takes no lock.
class DownKeyMemory {
  public:
    void put(std::uint16_t code, DownKey entry) { keys_.put(code, std::move(entry)); }
    // Valid until the key's entry is next put or taken.
    const DownKey* find(std::uint16_t code) const { return keys_.find(code); }
    std::optional<DownKey> take(std::uint16_t code) { return keys_.take(code); }
    bool empty() const { return keys_.empty(); }
    // Hands every reshaped entry to `fn` (key code, entry), in key-code order, and forgets it.
    template <typename Fn>
    void take_reshaped(Fn&& fn) {
        keys_.erase_if([&](std::uint16_t code, DownKey& key) {
            if (key.kind != DownKey::Kind::Rewritten || !key.reshaped) return false;
            fn(code, key);
            return true;
        });
    }
    void pin(const std::shared_ptr<const CompiledConfig>& settings) {
        keys_.for_each([&](DownKey& key) { pin_settings(key.resolved, key.pin, settings); });
    }

  private:
    KeySlots<DownKey> keys_;
};

}  // namespace tessel_lib::engine
