// BM_MinimalCore/<path>: the least a correct table-driven remapper does for pass-through, a plain
// remap and a tap-hold key, timed by the same loop as the engine's paths (BM_<path>), so that
// the two compare. It is a yardstick and nothing else: no application scopes, scenes, modifiers,
// logs or settings swaps.
//
// Per event it reads the clock once, as the engine's tap path does. A tap-hold press keeps a
// pending slot for its key and arms a hold timer in a slot of its own; the release before the
// threshold posts the key's own press and release, the timer at the threshold posts the hold
// key's press, and the release after it the hold key's release.
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "engine/keys.h"
#include "engine_benches.h"
#include "tap_bench.h"

namespace {

using tessel_platform::Duration;
using tessel_platform::Event;
using tessel_platform::EventType;
using tessel_platform::Instant;

class MinimalCore {
  public:
    enum class Kind : std::uint8_t { Pass, Remap, TapHold };
    struct Entry {
        Kind kind = Kind::Pass;
        std::uint16_t to = 0;  // Remap: the new code; TapHold: the code held
        Duration threshold{};  // TapHold
    };

    MinimalCore(tessel_platform::Clock& clock, tessel_platform::EventTap& events)
        : clock_(clock), events_(events), alarm_(clock.make_alarm([this] { fire_holds(); })) {}

    void set(std::uint16_t code, Entry entry) { table_[code] = entry; }

    Event* callback(Event& event) {
        EventType type = event.type();
        if (type != EventType::KeyDown && type != EventType::KeyUp) return &event;
        std::uint16_t code = event.key_code();
        if (code >= kKeys) return &event;
        Instant now = clock_.now();
        bool down = type == EventType::KeyDown;
        if (event.is_autorepeat()) return repeat(event, code);
        const Entry& entry = table_[code];
        if (entry.kind == Kind::TapHold) {
            if (down) return press_tap_hold(code, entry, now);
            return release_tap_hold(code, entry);
        }
        // A release goes out as what its press became, whatever the table says now; one whose
        // press went by unseen goes out as it is.
        std::uint16_t out = code;
        if (down) {
            out = entry.kind == Kind::Remap ? entry.to : code;
            down_as_[code] = out;
        } else if (down_as_[code] != kNone) {
            out = std::exchange(down_as_[code], kNone);
        }
        event.set_key_code(out);
        return &event;
    }

  private:
    static constexpr std::size_t kKeys = 256;
    // A pending slot: the press id shifted left by one, with the low bit set once the hold fired;
    // 0 when the key is not pending. Shared with the clock's thread, so one atomic word.
    static constexpr std::uint64_t kFired = 1;
    static constexpr std::uint16_t kNone = 0xFFFF;  // in down_as_: the key is not down

    Event* repeat(Event& event, std::uint16_t code) {
        if (pending_[code].load(std::memory_order_relaxed) != 0) return nullptr;
        if (down_as_[code] != kNone) event.set_key_code(down_as_[code]);
        return &event;
    }

    Event* press_tap_hold(std::uint16_t code, const Entry& entry, Instant now) {
        std::uint64_t id = ++press_ids_;
        pending_[code].store(id << 1, std::memory_order_release);
        start_hold_timer(code, id, now + entry.threshold);
        return nullptr;
    }

    Event* release_tap_hold(std::uint16_t code, const Entry& entry) {
        std::uint64_t was = pending_[code].exchange(0, std::memory_order_acq_rel);
        if (was == 0) return nullptr;
        if (was & kFired) {
            post(tap_scratch_, entry.to, false);
        } else {
            post(tap_scratch_, code, true);
            post(tap_scratch_, code, false);
        }
        return nullptr;
    }

    void start_hold_timer(std::uint16_t code, std::uint64_t id, Instant due) {
        std::lock_guard lock(timer_mutex_);
        timers_[code] = HoldTimer{due, id, true};
        if (!armed_ || due < armed_due_) {
            armed_ = true;
            armed_due_ = due;
            alarm_->arm(due);
        }
    }

    // On the clock's thread.
    void fire_holds() {
        Instant now = clock_.now();
        std::lock_guard lock(timer_mutex_);
        armed_ = false;
        for (std::uint16_t code = 0; code < kKeys; ++code) {
            HoldTimer& timer = timers_[code];
            if (!timer.set) continue;
            if (timer.due > now) {
                if (!armed_ || timer.due < armed_due_) {
                    armed_ = true;
                    armed_due_ = timer.due;
                }
                continue;
            }
            timer.set = false;
            std::uint64_t expected = timer.press_id << 1;
            if (pending_[code].compare_exchange_strong(expected, expected | kFired)) {
                post(timer_scratch_, table_[code].to, true);
            }
        }
        if (armed_) alarm_->arm(armed_due_);
    }

    // Events are large: each thread fills one of its own rather than making one per post.
    void post(Event& scratch, std::uint16_t code, bool down) {
        scratch.set_type(down ? EventType::KeyDown : EventType::KeyUp);
        scratch.set_key_code(code);
        events_.post_event(scratch);
    }

    static std::array<std::uint16_t, kKeys> make_down_as() {
        std::array<std::uint16_t, kKeys> none;
        none.fill(kNone);
        return none;
    }

    struct HoldTimer {
        Instant due{};
        std::uint64_t press_id = 0;
        bool set = false;
    };

    tessel_platform::Clock& clock_;
    tessel_platform::EventTap& events_;
    std::array<Entry, kKeys> table_{};
    std::array<std::uint16_t, kKeys> down_as_ = make_down_as();
    std::array<std::atomic<std::uint64_t>, kKeys> pending_{};
    std::uint64_t press_ids_ = 0;
    Event tap_scratch_;
    std::mutex timer_mutex_;
    Event timer_scratch_;  // with timer_mutex_
    std::array<HoldTimer, kKeys> timers_{};
    bool armed_ = false;
    Instant armed_due_{};
    std::unique_ptr<tessel_platform::Alarm> alarm_;  // last: gone before the slots
};

// The engine's key paths and the table entries of the same keys.
void run_minimal_core(benchmark::State& state, const tessel_tools::TapPath& path) {
    using namespace std::chrono_literals;
    tessel_platform::VirtualClock clock;
    tessel_tools::CountingEvents events;
    MinimalCore core(clock, events);
    auto code = [](const char* name) { return *tessel_lib::engine::virtual_key_of_name(name); };
    core.set(code("KeyA"), {MinimalCore::Kind::Remap, code("KeyB"), {}});
    core.set(code("KeyH"), {MinimalCore::Kind::TapHold, code("KeyJ"), 500ms});
    tessel_bench::run_tight_on(state, path, clock,
                               {&core, [](void* self, Event& event) {
                                    return static_cast<MinimalCore*>(self)->callback(event);
                                }});
}

}  // namespace

void tessel_bench::register_minimal_core(const RunRequest& request) {
    for (const char* name : {"PassThrough", "PlainRewrite", "HoldRule"}) {
        const tessel_tools::TapPath& path = tessel_tools::tap_path(name);
        request.iterations(benchmark::RegisterBenchmark(("BM_MinimalCore/" + path.name).c_str(),
                                                        run_minimal_core, path),
                           path.after_cycle ? 50'000 : 200'000);
    }
}
