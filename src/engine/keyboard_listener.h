// The event-tap thread ("键盘监听"): waits until the process is trusted for Accessibility, creates
// the tap, runs its run loop, and starts over 2 s after the tap could not be created or its run
// loop ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/event_tap.h"

namespace tessel_lib::engine {

class Engine;

// The tap mask: key down and up, modifier changes, scroll wheel, other mouse buttons.
inline constexpr std::uint64_t kTapEventMask = 0x6401C00;

class KeyboardListener {
  public:
    explicit KeyboardListener(Engine& engine) : engine_(engine) {}
    // Stops the thread (tests): asks it to stop and joins it once its run loop ended.
    ~KeyboardListener();

    // Starts the thread; the program stops with "建不了键盘监听线程" when it cannot.
    void spawn_keyboard_listener();

    // One attempt without the trust wait: creates the tap, stores it as LIVE_TAP, logs and
    // enables it; 0 (and the retry line logged) when it cannot be created. The scenario runner
    // uses it to drive the tap on its own thread.
    tessel_platform::TapHandle start_tap();

    // The thread's body; returns only after request_stop() or release_held_keys().
    void event_tap_thread();
    void request_stop() { stopping_.store(true); }

    // The program ends: release_held_keys (held_release.h) on the tap's thread, between two of
    // its events, or here when no tap loop runs; no tap is made afterwards. Returns once done.
    void release_held_keys();

    // Returns once the thread has tried to make its first tap (made or not: without trust it
    // is not tried) or is ending; at once when the thread was never started. Input typed at
    // start-up is then judged by the tap the program starts with, not by the moment its
    // thread happened to run.
    void wait_first_try();

  private:
    // Makes the tap under the loop lock, so that no loop starts once the keys were let go of.
    tessel_platform::TapHandle start_loop();
    void end_loop();
    void mark_first_try();

    Engine& engine_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex loop_mutex_;
    std::condition_variable loop_changed_;
    bool looping_ = false;  // a tap was made and its loop has not ended yet
    bool tried_ = false;    // the first tap was tried, or trust was missing at the first look
};

}  // namespace tessel_lib::engine
