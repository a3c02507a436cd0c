// The event-tap thread ("键盘监听"): waits until the process is trusted for Accessibility, creates
// the tap, runs its run loop, and starts over 2 s after the tap could not be created or its run
// loop ended.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/event_tap.h"

namespace tessel_lib::engine {

class Engine;

// The tap mask: key down and up, modifier changes, scroll wheel, other mouse buttons.
inline constexpr std::uint64_t kTapEventMask = 0x6401C00;

// Where the listener is in its life. Once asked to stop it is in one of the last three and only
// moves down them: no tap is made any more. LIVE_TAP changes with it, under the same lock.
enum class ListenerState {
    NotStarted,     // no thread was started
    Starting,       // the thread runs; its first tap is not tried yet
    AwaitingTrust,  // not trusted for Accessibility at the last look; looks again in 2 s
    Retrying,       // no tap: the last one could not be made, or its loop ended; 2 s to the next
    Looping,        // a tap was made (LIVE_TAP names it) and its loop has not ended
    LastLoop,       // as Looping, but asked to stop: the thread ends with this loop
    Stopping,       // asked to stop, and no loop runs; the thread has not returned yet
    Stopped,        // the thread has returned, or was asked to stop before it started
};

class KeyboardListener {
  public:
    explicit KeyboardListener(Engine& engine) : engine_(engine) {}
    // Asks the thread to stop and joins it once its run loop ended (tests).
    ~KeyboardListener();

    // Starts the thread; the program stops with "建不了键盘监听线程" when it cannot. Once per
    // listener, and not after it was asked to stop.
    void spawn_keyboard_listener();

    // One attempt without the trust wait or the thread: creates the tap, stores it as LIVE_TAP,
    // logs and enables it; 0 (and the retry line logged) when it cannot be created. The
    // scenario runner uses it to drive the tap on its own thread; the state stays as it is.
    tessel_platform::TapHandle start_tap();

    // The thread's body; returns once the listener was asked to stop and no loop runs.
    void event_tap_thread();

    // Asks the thread to stop: no tap is made from now on; a loop that runs goes on until the
    // system ends it.
    void request_stop();

    // The program ends: asks the thread to stop, then lets go of the keys the engine holds
    // (release_held_keys of held_release.h) on the tap's thread between two of its events, or
    // here once no loop runs. Returns when they were let go of.
    void stop_and_let_go_of_keys();
    // The program is about to be stopped: lets go of those keys (let_go_of_held_keys) in the
    // same way, while the thread goes on.
    void let_go_of_keys_for_now();

    // Waits until the thread has tried to make its first tap (made or not: without trust it is
    // not tried) or was asked to stop, and returns the state it finds on waking; NotStarted at
    // once when the thread was never started. Input typed at start-up is then judged by the tap
    // the program starts with, not by the moment its thread happened to run.
    ListenerState wait_for_first_try();

    ListenerState state() const;

  private:
    // Moves to `next` unless asked to stop; false when asked.
    bool enter(ListenerState next);
    // One round of the thread's body; false once the listener is to stop.
    bool try_once();
    // Makes the tap under the lock, so that none is made once the listener was asked to stop.
    tessel_platform::TapHandle start_loop();
    // After the tap's loop returned; false when it was the last loop.
    bool end_loop();
    void stop_locked();
    void set_state(ListenerState next);  // under lock

    Engine& engine_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ListenerState state_ = ListenerState::NotStarted;
};

}  // namespace tessel_lib::engine
