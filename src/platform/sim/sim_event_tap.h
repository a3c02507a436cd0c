// The simulated HID system and window server for key and mouse input: keyboards pressed by a
// test build events whose flags follow the HID state (device bits of both sides of a modifier,
// Fn, Caps Lock); an event tap sees them first and may pass, rewrite or swallow them; events
// the program posts at the HID level come back through the tap like on the real system; what
// passes reaches the applications, whose view of held keys is kept.
//
// Delivery runs on whichever thread runs the tap's loop (run_tap), or, without a loop, on the
// thread that calls deliver_pending(), which is how the scenario runner stays on one thread.
// While no tap exists at all (no Accessibility, or between a loop's end and the next tap),
// events reach the applications at once, on the thread that made them: as on a Mac, nothing
// waits for a tap that may come later under other settings.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event_tap.h"

namespace tessel_platform::sim {

// One thing that happened at the tap, for tests and the scenario runner.
struct TapTrace {
    enum class Kind {
        Delivered,  // an event reached the applications or was swallowed (`after` none)
        Posted,     // the program posted `before`
        TapCreated,
        TapEnabled,  // `enabled` tells which way
        TapDisabledBySystem,
        TapReleased,
        CapsLockChanged,  // `enabled`: the new state
    };
    Kind kind = Kind::Delivered;
    Event before;
    std::optional<Event> after;
    bool via_tap = false;  // Delivered: the tap's callback decided
    bool enabled = false;
};

// An event the program posted, with the time it did.
struct PostedEvent {
    Event event;
    Instant at;
};

class SimEventTap final : public EventTap {
  public:
    explicit SimEventTap(Clock& clock);
    ~SimEventTap() override;

    // ---- EventTap ----
    TapHandle create_tap(TapLocation location, TapPlacement placement, TapOption option,
                         std::uint64_t event_mask, TapCallback callback) override;
    void enable_tap(TapHandle tap, bool enable) override;
    void run_tap(TapHandle tap) override;
    void release_tap(TapHandle tap) override;
    bool run_in_tap_loop(TapHandle tap, const std::function<void()>& work) override;
    std::optional<Event> create_keyboard_event(std::uint16_t key_code, bool down) override;
    std::optional<Event> create_scroll_wheel_event(std::int32_t vertical,
                                                   std::int32_t horizontal) override;
    void post_event(const Event& event) override;
    bool key_state(std::uint16_t key_code) const override;
    bool left_button_down() const override;
    double seconds_since_left_mouse_down() const override;
    Result<bool> caps_lock_state() override;
    Result<void> set_caps_lock_state(bool on) override;

    // ---- The user's hands ----
    // A key goes down: a keyDown, or a flagsChanged for a modifier key and Caps Lock (which
    // toggles the Caps Lock state); nothing for a key that is already down. Keys are virtual key
    // codes before the HID key mapping.
    void press_key(std::uint16_t code);
    // The system's auto-repeat of a held key (a keyDown with the auto-repeat field set).
    void repeat_key(std::uint16_t code);
    void release_key(std::uint16_t code);
    // Other mouse buttons (2 and up) and the left button.
    void press_button(std::int64_t button);
    void release_button(std::int64_t button);
    void set_left_button(bool down);
    // Any event as it is (another program's posting, a scroll event built by a test).
    void inject(const Event& event);
    // The flags a key event would carry now.
    std::uint64_t current_flags() const;
    // What the hands hold now: keys (physical codes) and other mouse buttons.
    std::vector<std::uint16_t> held_keys() const;
    std::vector<std::int64_t> held_buttons() const;

    // The HID key mapping below the tap: which code a pressed key delivers (identity when
    // unset). The key-mapping model sets it from what hidutil was told.
    void set_key_translator(std::function<std::uint16_t(std::uint16_t)> translate);

    // ---- The system ----
    // The system disables the live tap (time-out or user input) and sends the notice.
    void disable_tap(EventType reason);
    // The run loop of the live tap returns.
    void end_run_loop();
    void set_trusted_for_taps(bool trusted);  // tap creation fails while false
    // From now on tap creation asks `source` (the machine's permissions) instead.
    void follow_trust_for_taps(std::function<bool()> source);
    void fail_tap_creation(int count);
    // The next `count` event creations fail after `skip` more succeed.
    void fail_event_creation(int skip, int count);
    void set_caps_service_available(bool available);

    // ---- Delivery ----
    // Delivers every queued event on the calling thread, also those queued meanwhile; returns
    // how many. Without a tap (or while it is disabled) events go straight to the applications.
    std::size_t deliver_pending();
    // Blocks until the queue is empty and no event is being delivered (a tap thread, or
    // without a tap the thread that made the event, delivers), or until a tap exists whose
    // loop does not run: then nothing would deliver them, and they wait for it.
    void wait_until_idle();

    // ---- What happened ----
    // Observer of every trace, called outside the simulation's lock on the delivering thread.
    void set_observer(std::function<void(const TapTrace&)> observer);
    // Called with every event that reaches the applications.
    void add_delivery_listener(std::function<void(const Event&)> listener);
    // The records below keep the newest kKeptRecords events each: a machine that runs for
    // hours (the running tessel) must not keep every key typed.
    static constexpr std::size_t kKeptRecords = 1u << 12;
    std::vector<Event> delivered() const;
    std::vector<Event> take_delivered();
    // What the program posted, in order; posts() also tells the time of each.
    std::vector<Event> posted() const;
    std::vector<PostedEvent> posts() const;
    // Key codes the applications have seen go down and not yet up.
    std::set<std::uint16_t> keys_held_by_apps() const;
    // Other mouse buttons the applications have seen go down and not yet up.
    std::set<std::int64_t> buttons_held_by_apps() const;
    // The modifier flags of the last key event the applications saw.
    std::uint64_t app_flags() const;
    bool tap_enabled() const;
    TapHandle live_tap() const;
    std::size_t run_loops_started() const;

  private:
    // A tap's run loop runs once: a loop that ended does not come back for the same tap.
    enum class Loop { NotStarted, Running, Ending, Ended };
    struct Tap {
        TapHandle handle = 0;
        std::uint64_t mask = 0;
        TapCallback callback;
        bool enabled = false;
        Loop loop = Loop::NotStarted;
        std::thread::id loop_thread;  // while the loop runs
    };

    // Work handed to the tap's loop; `done` once it ran (`ran`) or never will.
    struct LoopWork {
        const std::function<void()>* work = nullptr;
        bool done = false;
        bool ran = false;
    };

    Event key_event(EventType type, std::uint16_t code, bool autorepeat) const;  // under lock
    // Runs the first work waiting for the loop, unlocked; false when none waits.
    bool run_loop_work(std::unique_lock<std::mutex>& lock);
    // The loop will not run what waits for it (ended, or the tap went).
    void abandon_loop_work();  // under lock
    void enqueue(const Event& event, std::unique_lock<std::mutex>& lock);
    bool deliver_one(std::unique_lock<std::mutex>& lock);
    // Without a tap, hands what is queued to the applications on the calling thread (unless
    // another thread is doing so already: it takes these too).
    void deliver_without_tap();
    void drain_without_tap(std::unique_lock<std::mutex>& lock);
    void emit(const TapTrace& trace);
    std::uint16_t translate(std::uint16_t code) const;

    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> queue_;
    std::deque<LoopWork*> loop_work_;
    bool delivering_ = false;
    std::optional<Tap> tap_;
    TapHandle next_handle_ = 0;
    std::size_t run_loops_ = 0;

    std::set<std::uint16_t> held_;  // delivered codes of keys down in the HID system
    std::map<std::uint16_t, std::uint16_t> held_as_;  // physical code -> delivered code
    std::set<std::int64_t> buttons_;
    bool left_button_ = false;
    std::optional<Instant> last_left_press_;
    bool caps_lock_ = false;
    bool caps_service_ = true;
    bool trusted_ = true;
    std::function<bool()> trust_source_;
    int tap_failures_ = 0;
    int creation_skip_ = 0;
    int creation_failures_ = 0;
    std::function<std::uint16_t(std::uint16_t)> translate_;

    std::deque<Event> delivered_;
    std::deque<PostedEvent> posted_;
    std::set<std::uint16_t> app_keys_;
    std::set<std::int64_t> app_buttons_;
    std::uint64_t app_flags_ = 0;

    std::function<void(const TapTrace&)> observer_;
    std::vector<std::function<void(const Event&)>> listeners_;
};

}  // namespace tessel_platform::sim
