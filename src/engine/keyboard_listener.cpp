#include "engine/keyboard_listener.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "engine/held_release.h"

namespace tessel_lib::engine {

using namespace std::chrono_literals;

KeyboardListener::~KeyboardListener() {
    request_stop();
    if (thread_.joinable()) thread_.join();
}

void KeyboardListener::spawn_keyboard_listener() {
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

void KeyboardListener::event_tap_thread() {
    tessel_platform::Clock& clock = engine_.clock();
    tessel_platform::EventTap& events = engine_.services().events;
    while (!stopping_.load()) {
        if (!engine_.services().accessibility.is_process_trusted()) {
            mark_first_try();
            clock.sleep_for(2s);
            continue;
        }
        tessel_platform::TapHandle tap = start_loop();
        if (tap == 0) {
            if (stopping_.load()) break;
            clock.sleep_for(2s);
            continue;
        }
        events.run_tap(tap);
        engine_.set_live_tap(0);
        end_loop();
        events.release_tap(tap);
        engine_.write_log("[键盘监听] 监听停了，2 秒后重试");
        if (stopping_.load()) break;
        clock.sleep_for(2s);
    }
    mark_first_try();
}

tessel_platform::TapHandle KeyboardListener::start_loop() {
    std::lock_guard lock(loop_mutex_);
    if (stopping_.load()) return 0;
    tessel_platform::TapHandle tap = start_tap();
    looping_ = tap != 0;
    tried_ = true;
    loop_changed_.notify_all();
    return tap;
}

void KeyboardListener::end_loop() {
    std::lock_guard lock(loop_mutex_);
    looping_ = false;
    loop_changed_.notify_all();
}

void KeyboardListener::mark_first_try() {
    std::lock_guard lock(loop_mutex_);
    tried_ = true;
    loop_changed_.notify_all();
}

void KeyboardListener::wait_first_try() {
    std::unique_lock lock(loop_mutex_);
    if (!thread_.joinable()) return;
    loop_changed_.wait(lock, [this] { return tried_ || stopping_.load(); });
}

void KeyboardListener::release_held_keys() {
    std::unique_lock lock(loop_mutex_);
    stopping_.store(true);
    loop_changed_.notify_all();
    while (looping_) {
        tessel_platform::TapHandle tap = engine_.live_tap();
        lock.unlock();
        if (tap != 0 && engine_.services().events.run_in_tap_loop(
                            tap, [this] { engine::release_held_keys(engine_); })) {
            return;
        }
        lock.lock();
        loop_changed_.wait(lock, [this] { return !looping_; });
    }
    // No loop runs, nor can one start: no callback touches the engine's keys meanwhile.
    engine::release_held_keys(engine_);
}

}  // namespace tessel_lib::engine
