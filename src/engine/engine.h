// The input engine: the compiled settings, the per-key state, the mode flags and the event-tap
// callback. The program creates one Engine; every test creates its own, so no state leaks
// between them.
//
// The callback is a pure core fed with events and time: it passes, rewrites in place or
// swallows the event it is given, and everything else it does goes to the injected services
// (events posted at the HID level, child processes, the log, clock timers).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "config/config.h"
#include "engine/cheat_trigger.h"
#include "engine/compiled_config.h"
#include "engine/engine_state.h"
#include "engine/key_memo.h"
#include "engine/key_test.h"
#include "engine/log.h"
#include "engine/mouse.h"
#include "engine/records.h"
#include "engine/scroll.h"
#include "engine/tap_log.h"
#include "engine/tap_timers.h"
#include "engine/timers.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/event_tap.h"
#include "platform/events.h"
#include "platform/process.h"

namespace tessel_lib::engine {

// What the engine uses of the machine; everything must outlive the engine.
struct EngineServices {
    tessel_platform::Clock& clock;
    tessel_platform::EventTap& events;  // posting, HID state, the tap itself
    tessel_platform::Accessibility& accessibility;
    tessel_platform::ProcessRunner& processes;
    const Log& log;
};

struct EngineOptions {
    // Hand log lines of the event-tap thread to a writer thread instead of writing them in the
    // callback. The program turns this on; tests leave it off so that lines keep their order.
    bool defer_tap_logs = false;
    // Sees every line the engine logs, right after it was written (scenario runner).
    std::function<void(std::string_view message)> log_observer;
    // Runs after every timer callback on the timer's thread (the scenario runner delivers the
    // events a timer posted before the next timer runs).
    std::function<void()> after_timer;
    // Starts work that may take long on a short-lived thread of its own (the cheat-sheet
    // callback). Default: a detached thread; the scenario runner runs it in place.
    std::function<void(std::function<void()>)> start_thread;
};

// Modifier bookkeeping of the callback, each a single atomic word.
struct ModifierWatch {
    std::atomic<std::uint64_t> incoming{0};           // INCOMING_MODIFIERS
    std::atomic<std::uint64_t> outgoing{0};           // OUTGOING_MODIFIERS
    std::atomic<std::uint64_t> swallowed_presses{0};  // SWALLOWED_MODIFIER_PRESSES
};

class Engine {
  public:
    explicit Engine(EngineServices services, EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const EngineServices& services() const { return services_; }
    tessel_platform::Clock& clock() const { return services_.clock; }
    void write_log(std::string_view message) const;
    // For lines written on the event-tap thread (see tap_log.h).
    void tap_log(std::string_view message);
    // Writes the tap thread's queued lines now (tests).
    void flush_tap_log();

    // ---- Settings ----
    // Compiles the settings, sets the cheat trigger, swaps the compiled form in, logs, and
    // starts the per-key state afresh. Applies are serialised.
    void apply_engine_config(const config::Config& settings);
    // COMPILED_CONFIG; null before the first apply.
    std::shared_ptr<const CompiledConfig> compiled_config() const;
    CheatSettings cheat_settings() const;
    bool cheat_enabled() const { return cheat_enabled_.load(); }

    // ---- The tap ----
    // Called on the event-tap thread for every tapped event and tap-disabled notice. Gives the
    // event back (possibly changed in place) to pass it, nullptr to swallow it. One call at a
    // time, as the system makes them: the key path keeps state that only it touches (the tap
    // view, the key memo, the down-key memory, the press ids), and takes no lock for it.
    tessel_platform::Event* event_tap_callback(tessel_platform::Event& event);
    // For the intercept watch: whether the key has a rule without modifiers for the front app.
    bool key_has_rule(std::uint16_t code) const;
    // LIVE_TAP: the live tap's handle, 0 when none.
    tessel_platform::TapHandle live_tap() const { return live_tap_.load(); }
    void set_live_tap(tessel_platform::TapHandle tap) { live_tap_.store(tap); }

    // ---- Mode flags, set by the shell ----
    void set_recording(bool on) { recording_.store(on); }
    bool recording() const { return recording_.load(); }
    void set_testing(bool on) { testing_.store(on); }
    bool testing() const { return testing_.load(); }
    void set_scroll_testing(bool on) { scroll_testing_.store(on); }
    bool scroll_testing() const { return scroll_testing_.load(); }
    // Stamps TEST_GUARD_MS with the clock's wall time in milliseconds, or clears it.
    void set_test_guard(bool on);
    void set_test_guard_ms(std::uint64_t unix_ms) { test_guard_ms_.store(unix_ms); }
    std::uint64_t test_guard_ms() const { return test_guard_ms_.load(); }
    // yielded_to_dev: while set, every event passes the tap.
    void set_yielded_to_dev(bool on) { yielded_to_dev_.store(on); }
    bool yielded_to_dev() const { return yielded_to_dev_.load(); }
    // Set once the engine let go of the keys it held (the program ends, see held_release.h): from
    // then on every event passes as it comes. True when it was set already.
    bool mark_let_go() { return let_go_.exchange(true); }
    bool let_go() const { return let_go_.load(); }
    // The cheat flag: the cheat sheet is meant to be visible.
    bool cheat_visible() const { return cheat_.flag.load(); }

    // ---- ENGINE_FRONT ----
    void set_engine_front_app(std::string_view bundle_id);
    // A shared copy, so that reading it once per event allocates nothing.
    std::shared_ptr<const std::string> engine_front_app() const;
    // Blocks until ENGINE_FRONT is `bundle_id` or `at_most` has passed; true when it is. The
    // time is real: it waits for another thread (the activation notice, the poll loop).
    bool wait_for_engine_front(std::string_view bundle_id, std::chrono::milliseconds at_most) const;

    // What the tap callback reads of COMPILED_CONFIG and ENGINE_FRONT: event-tap thread only.
    struct TapView {
        const CompiledConfig* settings = nullptr;  // null before the first apply
        std::string_view front;
        bool bypassed = false;  // everything paused, or the front application is
    };
    TapView tap_view() {
        if (held_view_.generation != view_generation_.load(std::memory_order_acquire))
            refresh_view();
        return TapView{held_view_.settings.get(), *held_view_.front, held_view_.bypassed};
    }

    // ---- Callbacks registered by the shell ----
    EngineSlots& slots() { return slots_; }

    // ---- Shared by the handlers of the key path ----
    EngineStateBox& state() { return state_; }
    DownKeyMemory& down_keys() { return down_keys_; }
    PressedButtonMemory& pressed_buttons() { return pressed_buttons_; }
    ModifierWatch& modifier_watch() { return modifier_watch_; }
    // Takes the next press id (never reset). Event-tap thread only.
    std::uint64_t next_press_id() { return press_counter_++; }
    // INCOMING_MODIFIERS without the modifiers that remapped, held modifier keys carry.
    std::uint64_t held_modifier_flags();
    KeyTestState& key_test_state() { return key_test_; }
    // Of the settings and front application of the last tap_view().
    KeyMemo& key_memo() { return key_memo_; }
    ScrollState& scroll_state() { return scroll_; }
    CheatTriggerState& cheat_state() { return cheat_; }
    // Runs `fn` after `delay` on the clock (the short-lived threads of the key path).
    void start_timer(tessel_platform::Duration delay, std::function<void()> fn);
    // The event-tap thread's timers: nothing allocated, the timer thread woken only when this
    // one comes first (see tap_timers.h).
    void start_tap_timer(tessel_platform::Duration delay, TapTimer timer);
    std::size_t pending_timers() const { return timers_.pending() + tap_timers_.pending(); }
    // Runs `fn` on a short-lived thread (never the tap thread, never the timer thread).
    void start_thread(std::function<void()> fn);
    // Writes "the first event arrived" once per engine.
    void log_first_event_once();

  private:
    EngineServices services_;
    EngineOptions options_;
    std::unique_ptr<DeferredLog> deferred_log_;

    mutable std::shared_mutex compiled_mutex_;
    std::shared_ptr<const CompiledConfig> compiled_;
    std::mutex apply_mutex_;

    std::atomic<bool> cheat_enabled_{false};
    std::atomic<bool> cheat_hold_{false};
    std::atomic<std::uint64_t> cheat_combo_{0};
    std::atomic<std::uint64_t> cheat_modifier_{0};
    std::atomic<std::uint64_t> cheat_hold_ms_{1500};

    mutable std::shared_mutex front_mutex_;
    mutable std::condition_variable_any front_changed_;
    std::shared_ptr<const std::string> front_;

    // Bumped after every swap of compiled_ or front_. The tap thread keeps its own references
    // and takes fresh ones only when this moved: locks and shared counts on every event would
    // cost the key path more than the rest of a pass-through.
    std::atomic<std::uint64_t> view_generation_{1};
    struct HeldView {
        std::uint64_t generation = 0;
        std::shared_ptr<const CompiledConfig> settings;
        std::shared_ptr<const std::string> front;
        bool bypassed = false;
    } held_view_;  // event-tap thread only
    void refresh_view();
    KeyMemo key_memo_;
    // Every settings and front text swapped out, kept until no one else holds it: the tap (its
    // view, a held key, a timer) then only ever drops a reference and never the last one, so it
    // never frees a whole compiled settings. Applies and front changes free what the others have
    // let go of, on their own threads; the tap never takes this lock.
    std::mutex superseded_mutex_;
    std::vector<std::shared_ptr<const CompiledConfig>> superseded_settings_;
    std::vector<std::shared_ptr<const std::string>> superseded_fronts_;
    void supersede(std::shared_ptr<const CompiledConfig> settings,
                   std::shared_ptr<const std::string> front);
    void pin(const std::shared_ptr<const CompiledConfig>& settings);

    std::atomic<bool> recording_{false};
    std::atomic<bool> testing_{false};
    std::atomic<bool> scroll_testing_{false};
    std::atomic<std::uint64_t> test_guard_ms_{0};
    std::atomic<bool> yielded_to_dev_{false};
    std::atomic<bool> let_go_{false};
    std::atomic<bool> first_event_logged_{false};
    std::atomic<tessel_platform::TapHandle> live_tap_{0};
    std::uint64_t press_counter_ = 0;

    ModifierWatch modifier_watch_;
    EngineStateBox state_;
    DownKeyMemory down_keys_;
    PressedButtonMemory pressed_buttons_;
    EngineSlots slots_;
    KeyTestState key_test_;
    ScrollState scroll_;
    CheatTriggerState cheat_;
    // Last: cancelled and drained first when the engine goes.
    TimerRegistry timers_;
    TapTimers tap_timers_;
};

}  // namespace tessel_lib::engine
