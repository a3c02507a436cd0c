// Records the engine hands to the shell through the callbacks it registers at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessel_lib::engine {

// One key or other-mouse-button event seen while the key test is on.
struct KeyTest {
    std::string code;  // key name, empty for a mouse button
    std::int64_t button = -1;
    std::string note;
    bool up = false;
    bool operator==(const KeyTest&) const = default;
};

// A key that another program takes before the event tap sees it.
struct KeyTaken {
    std::string code;
    std::vector<std::string> apps;
    bool taken = false;
    bool operator==(const KeyTaken&) const = default;
};

// The state of the scroll test.
struct ScrollTest {
    bool pad = false;
    bool handUp = false;
    bool pageDown = false;
    bool other = false;
    bool operator==(const ScrollTest&) const = default;
};

// A slot that is filled once (the first value wins) and then read without a lock; before it is
// filled, get() gives nullptr and reports are dropped.
template <typename T>
class SetOnce {
  public:
    // False (and `value` dropped) when the slot was already filled.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        value_ = std::make_unique<T>(std::move(value));
        ready_.store(value_.get(), std::memory_order_release);
        return true;
    }
    const T* get() const { return ready_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::unique_ptr<T> value_;
    std::atomic<const T*> ready_{nullptr};
};

// The callbacks the shell hands the engine at start-up, each in a set-once slot.
struct EngineSlots {
    SetOnce<std::function<void(KeyTest)>> key_test;                 // the key-test channel
    SetOnce<std::function<void(ScrollTest)>> scroll_test;           // the scroll-test notifier
    SetOnce<std::function<void(bool show)>> cheat_sheet;            // show or hide the cheat sheet
    SetOnce<std::function<void(KeyTaken)>> key_taken;               // the key-taken emitter
    SetOnce<std::function<void(std::string bundle_id)>> front_app;  // the front-app callback
    // The intercept watch's note that the tap saw a key (called on the tap thread).
    SetOnce<std::function<void(std::uint16_t key_code)>> key_seen_by_tap;
};

}  // namespace tessel_lib::engine
