// The event services of the window system: an active event tap at the HID level with its run
// loop, creating and posting synthetic events at the HID level, the key and button state of the
// HID system and its Caps Lock state. (The list of installed taps is in tap_list.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/events.h"
#include "platform/result.h"

namespace tessel_platform {

enum class TapLocation : std::uint32_t { HidEventTap = 0, SessionEventTap = 1 };
enum class TapPlacement : std::uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class TapOption : std::uint32_t { Default = 0, ListenOnly = 1 };

// A live tap; 0 is no tap.
using TapHandle = std::uint64_t;

// Called for every event of the tap's mask, and for the tap-disabled notices, on the thread
// that runs the tap. Return the event (possibly changed in place) to pass it on, or nullptr to
// swallow it.
using TapCallback = std::function<Event*(Event& event)>;

class EventTap {
  public:
    virtual ~EventTap() = default;

    // ---- The tap ----
    // Creates a tap; 0 when it cannot be created (for example without Accessibility trust).
    virtual TapHandle create_tap(TapLocation location, TapPlacement placement, TapOption option,
                                 std::uint64_t event_mask, TapCallback callback) = 0;
    virtual void enable_tap(TapHandle tap, bool enable) = 0;
    // Adds the tap to the calling thread's run loop and runs that loop; returns when the loop
    // ends. The tap is invalid afterwards and must be released.
    virtual void run_tap(TapHandle tap) = 0;
    virtual void release_tap(TapHandle tap) = 0;
    // Runs `work` on the thread that runs the tap's loop, between two of its events (once the
    // loop runs, when it has not started yet), and returns when it has run: true. False at once,
    // with `work` not run, when the tap is gone or its loop has ended or is ending; false too
    // when the loop ends before `work` had its turn. Never from the loop's own thread, which
    // would wait for itself: such a call stops the program with a message.
    virtual bool run_in_tap_loop(TapHandle tap, const std::function<void()>& work) = 0;

    // ---- Synthetic events ----
    // A keyboard event without event source (type KeyDown or KeyUp by `down`); none when it
    // cannot be created.
    virtual std::optional<Event> create_keyboard_event(std::uint16_t key_code, bool down) = 0;
    // A scroll-wheel event without event source, in pixel units, with two wheels.
    virtual std::optional<Event> create_scroll_wheel_event(std::int32_t vertical,
                                                           std::int32_t horizontal) = 0;
    // Posts at the HID event tap location: the event passes every tap, ours included.
    virtual void post_event(const Event& event) = 0;

    // ---- State of the HID system ----
    // Whether a key is down (CGEventSourceKeyState with the HID system state).
    virtual bool key_state(std::uint16_t key_code) const = 0;
    // Whether the left mouse button is down (combined session state).
    virtual bool left_button_down() const = 0;
    // Seconds since the last left mouse button press (HID system state).
    virtual double seconds_since_left_mouse_down() const = 0;
    // The Caps Lock state of the HID system (IOHIDSystem); an error when the service or a
    // connection to it is not available.
    virtual Result<bool> caps_lock_state() = 0;
    virtual Result<void> set_caps_lock_state(bool on) = 0;
};

}  // namespace tessel_platform
