// The timers the event-tap thread starts on every press it acts on (holds, double presses,
// delayed actions, modifier resyncs) kept as plain data in slots made once, so that starting one
// allocates nothing: one alarm of the clock stands for all of them, armed for the earliest, and
// the clock's thread is disturbed only when a new timer comes before every other.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/action.h"
#include "platform/clock.h"

namespace tessel_lib::engine {

struct CompiledConfig;

enum class TapWork : std::uint8_t {
    KeyHold,            // the hold action, when the press is still pending
    KeyDouble,          // the single press, when no second press came
    KeyOnce,            // the single-press action, or the key itself
    Action,             // the action
    ModifierHold,       // the hold action, when the modifier is still held unused
    ModifierOnce,       // the single-press action, when no second tap came
    CapsHold,           // Caps Lock toggled, when the press is still pending
    InputSourceSwitch,  // Control+Space
    ModifierResync,     // releases of the modifiers in `flags` the user does not hold
};

struct TapTimer {
    TapWork work = TapWork::Action;
    std::uint16_t code = 0;
    std::uint64_t press_id = 0;
    std::uint64_t flags = 0;
    tessel_platform::Instant press_time{};
    const Action* action = nullptr;          // into `source`
    const CompiledConfig* source = nullptr;  // the settings `action` points into
    // A hold on `source`, taken only when the tap lets go of those settings before the timer is
    // done (see pin), so that starting a timer shares nothing.
    std::shared_ptr<const CompiledConfig> settings;
};

class TapTimers {
  public:
    using Runner = std::function<void(const TapTimer&)>;
    TapTimers(tessel_platform::Clock& clock, Runner run);
    // Forgets what has not run yet and waits for a timer that is running.
    ~TapTimers();
    TapTimers(const TapTimers&) = delete;
    TapTimers& operator=(const TapTimers&) = delete;

    // False when no slot is left: `timer` is then untouched, for the caller to start as an
    // ordinary timer. Hold and double-press timers have one slot per key: a newer press's timer
    // replaces the older one, which would have found its press superseded. Taken by reference
    // so that the settings it holds change hands without a count going up and down.
    bool start(tessel_platform::Duration delay, TapTimer&& timer);
    std::size_t pending() const;
    // Makes every timer that points into `settings`, waiting or running, hold them.
    void pin(const std::shared_ptr<const CompiledConfig>& settings);

  private:
    struct Slot {
        TapTimer timer;
        tessel_platform::Instant due{};
        std::uint64_t order = 0;
    };
    // One array: a hold slot per key, a double-press slot per key, then the shared pool. A bit
    // per slot marks it pending, so that finding the first timer looks at the pending ones only
    // (the timer thread does it while the tap thread may be waiting for the lock).
    static constexpr std::size_t kKeys = 256;
    // Timers to run at once or soon (actions, Caps Lock switches, modifier resyncs) at one every
    // few hundred microseconds, while the timer thread is kept from running for tens of
    // milliseconds on a busy machine; past this many a start falls back to an ordinary timer.
    static constexpr std::size_t kPool = 256;
    static constexpr std::size_t kHolds = 0;
    static constexpr std::size_t kDoubles = kKeys;
    static constexpr std::size_t kPoolStart = 2 * kKeys;
    static constexpr std::size_t kSlots = kPoolStart + kPool;
    static constexpr std::size_t kNone = kSlots;

    std::size_t slot_for(const TapTimer& timer) const;
    bool is_pending(std::size_t i) const { return (pending_[i / 64] >> (i % 64)) & 1; }
    void set_pending(std::size_t i, bool on);
    std::size_t first_pending() const;
    void fire();
    void arm_first();

    tessel_platform::Clock& clock_;
    Runner run_;
    mutable std::mutex mutex_;
    std::array<Slot, kSlots> slots_;
    std::array<std::uint64_t, kSlots / 64> pending_{};
    std::uint64_t next_order_ = 0;
    // The soonest arming asked of the alarm (which is later for a moment while a start arms
    // it after the lock).
    std::optional<tessel_platform::Instant> armed_;
    std::condition_variable fired_;
    bool firing_ = false;
    bool closing_ = false;
    // The timer that is running, out of its slot: what it points into, and a hold on that
    // taken by pin.
    const CompiledConfig* running_source_ = nullptr;
    std::shared_ptr<const CompiledConfig> running_pin_;
    // Last: gone first, so that no timer runs while the slots go.
    std::unique_ptr<tessel_platform::Alarm> alarm_;
};

}  // namespace tessel_lib::engine
