/*
 * Runs the event tap on its own thread and lets other threads stop it or release held keys without
 * racing its callback. The thread repeats try_once, which goes from the trust check through
 * start_loop and run_tap to end_loop, with a pause between rounds. state_ and the engine's live
 * tap change together under mutex_, and a change of state wakes the waiters on changed_. The
 * key-release methods run their work inside the tap's loop when there is one, and otherwise on the
 * caller's thread.
 */
#include "engine/keyboard_listener.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/held_release.h"

namespace tessel_lib::engine {

using namespace std::chrono_literals;

namespace {

bool asked_to_stop(ListenerState state) {
    return state == ListenerState::LastLoop || state == ListenerState::Stopping ||
           state == ListenerState::Stopped;
}

}  // namespace

KeyboardListener::~KeyboardListener() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

// A second call finds the state past NotStarted and returns, so a running std::thread is never
// assigned over. The lock is dropped before the thread is created, since its body takes the same
// mutex.
void KeyboardListener::spawn_keyboard_listener() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != ListenerState::NotStarted) return;
        // Before the thread exists, so that a wait for its first try never takes it for absent.
        set_state(ListenerState::Starting);
    }
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "键盘监听");
            event_tap_thread();
        });
    } catch (const std::system_error&) {
        std::fputs("建不了键盘监听线程\n", stderr);
        std::abort();
    }
}

// start_loop calls this with mutex_ held, so nothing here may lock it, state() and enter()
// included.
tessel_platform::TapHandle KeyboardListener::start_tap() {
    Engine& engine = engine_;
    tessel_platform::EventTap& events = engine.services().events;
    tessel_platform::TapHandle tap = events.create_tap(
        tessel_platform::TapLocation::HidEventTap, tessel_platform::TapPlacement::HeadInsert,
        tessel_platform::TapOption::Default, kTapEventMask,
        [&engine](tessel_platform::Event& event) { return engine.event_tap_callback(event); });
    if (tap == 0) {
        engine.write_log("[键盘监听] 建不起监听（权限没到位？），2 秒后重试");
        return 0;
    }
    engine.set_live_tap(tap);
    engine.write_log("[键盘监听] 已开始");
    events.enable_tap(tap, true);
    return tap;
}

// A stop asked for during the pause is noticed by the next try_once, which then returns false
// without making a tap.
void KeyboardListener::event_tap_thread() {
    while (try_once())
        engine_.clock().sleep_for(2s);
    std::lock_guard lock(mutex_);
    set_state(ListenerState::Stopped);
}

bool KeyboardListener::try_once() {
    if (!engine_.services().accessibility.is_process_trusted())
        return enter(ListenerState::AwaitingTrust);
    tessel_platform::TapHandle tap = start_loop();
    // Zero means either a failed creation or a stop request. Only the first leaves Retrying, and a
    // stop arriving just before this read has already turned that into Stopping.
    if (tap == 0) return state() == ListenerState::Retrying;
    tessel_platform::EventTap& events = engine_.services().events;
    events.run_tap(tap);
    // end_loop clears the live tap before the handle is released, so nobody reading it under the
    // lock gets a released one.
    bool again = end_loop();
    events.release_tap(tap);
    engine_.write_log("[键盘监听] 监听停了，2 秒后重试");
    return again;
}

bool KeyboardListener::enter(ListenerState next) {
    std::lock_guard lock(mutex_);
    if (asked_to_stop(state_)) return false;
    set_state(next);
    return true;
}

tessel_platform::TapHandle KeyboardListener::start_loop() {
    std::lock_guard lock(mutex_);
    if (asked_to_stop(state_)) return 0;
    tessel_platform::TapHandle tap = start_tap();
    set_state(tap != 0 ? ListenerState::Looping : ListenerState::Retrying);
    return tap;
}

bool KeyboardListener::end_loop() {
    std::lock_guard lock(mutex_);
    engine_.set_live_tap(0);
    bool last = state_ == ListenerState::LastLoop;
    set_state(last ? ListenerState::Stopping : ListenerState::Retrying);
    return !last;
}

void KeyboardListener::request_stop() {
    std::lock_guard lock(mutex_);
    stop_locked();
}

void KeyboardListener::stop_locked() {
    switch (state_) {
        case ListenerState::NotStarted:
            set_state(ListenerState::Stopped);
            break;
        case ListenerState::Starting:
        case ListenerState::AwaitingTrust:
        case ListenerState::Retrying:
            set_state(ListenerState::Stopping);
            break;
        case ListenerState::Looping:
            set_state(ListenerState::LastLoop);
            break;
        case ListenerState::LastLoop:
        case ListenerState::Stopping:
        case ListenerState::Stopped:
            break;
    }
}

// Waiters with different conditions share changed_, hence notify_all.
void KeyboardListener::set_state(ListenerState next) {
    state_ = next;
    changed_.notify_all();
}

ListenerState KeyboardListener::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

ListenerState KeyboardListener::wait_for_first_try() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != ListenerState::Starting; });
    return state_;
}

// After stop_locked the state is LastLoop, Stopping or Stopped. Only LastLoop still has a loop
// whose callback could touch the keys.
void KeyboardListener::stop_and_let_go_of_keys() {
    std::unique_lock lock(mutex_);
    stop_locked();
    if (state_ == ListenerState::LastLoop) {
        tessel_platform::TapHandle tap = engine_.live_tap();
        // Unlocked because end_loop needs the mutex. If the work was not run in the loop, the wait
        // below lasts until end_loop has left LastLoop.
        lock.unlock();
        if (engine_.services().events.run_in_tap_loop(tap, [this] { release_held_keys(engine_); }))
            return;
        lock.lock();
        changed_.wait(lock, [this] { return state_ != ListenerState::LastLoop; });
    }
    lock.unlock();
    // No loop runs, nor can one start: no callback touches the engine's keys meanwhile.
    release_held_keys(engine_);
}

// Unlike the final stop, this leaves the state alone, so a new loop could follow. The last release
// therefore keeps the mutex, which start_loop needs to make a tap.
void KeyboardListener::let_go_of_keys_for_now() {
    std::unique_lock lock(mutex_);
    auto looping = [this] {
        return state_ == ListenerState::Looping || state_ == ListenerState::LastLoop;
    };
    if (looping()) {
        tessel_platform::TapHandle tap = engine_.live_tap();
        lock.unlock();
        if (engine_.services().events.run_in_tap_loop(tap,
                                                      [this] { let_go_of_held_keys(engine_); }))
            return;
        lock.lock();
        changed_.wait(lock, [&] { return !looping(); });
    }
    // No loop runs, and none starts while the lock is held.
    let_go_of_held_keys(engine_);
}

}  // namespace tessel_lib::engine
