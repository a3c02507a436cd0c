// The main poll loop (thread "当前软件"): wakes at once when the front application changes and
// otherwise every 300 ms, and on each turn runs the development-build check, applies settings
// that another writer changed, reports a new front application and selects its input source,
// re-sends the HID key mapping when remapping is lifted or restored for the front application,
// and every 1.5 s checks, in turn, the keyboards and other scroll utilities.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "engine/log.h"
#include "lib/front_app.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "system/keyboards_query.h"

namespace tessel_lib {

// Settings take effect one at a time. Whoever loads (or saves) settings and applies them holds
// this lock across both steps, so an apply of older settings never lands after a newer one:
// the main poll loop for outside changes, pause changes and new keyboards, and the shell for
// save_config, the tray's pause item and the return from a development build.
class SettingsApplyLock {
  public:
    [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

  private:
    std::mutex mutex_;
};

class PollLoop {
  public:
    struct Links {
        std::shared_ptr<tessel_platform::Clock> clock;
        FrontAppStores& front;
        config::ConfigStore& store;
        SettingsApplyLock& apply_lock;
        tessel_platform::EventEmitter& emitter;
        tessel_platform::MainThread& main_thread;
        const engine::Log& log;
        // The program's own bundle identifier, never reported as the front application.
        std::string own_bundle_id;
        // check_dev_coexistence; it takes the apply lock itself when it applies settings.
        std::function<void()> check_dev_coexistence;
        std::function<void(const config::Config&)> apply_settings;
        std::function<void(const config::Config&)> apply_key_mapping;
        std::function<void()> clear_applied_mapping;
        std::function<std::vector<system::Keyboard>()> list_keyboards;
        std::function<void()> detect_other_scroll_reversers;
        // Whether a key is down in the HID system's key state.
        std::function<bool(std::uint16_t key_code)> key_down;
        // Asked on every turn when no front-application observer is installed.
        std::function<std::optional<std::string>()> frontmost_bundle_id;
        // Selects the input source for a language; the loop posts it to the main thread.
        std::function<void(std::optional<std::string> lang)> switch_input_source;
    };

    static constexpr tessel_platform::Duration kTurn = std::chrono::milliseconds(300);
    static constexpr tessel_platform::Duration kReapplyPoll = std::chrono::milliseconds(30);
    static constexpr tessel_platform::Duration kReapplyAtLatest = std::chrono::seconds(5);
    static constexpr tessel_platform::Duration kTick = std::chrono::milliseconds(1500);
    // Command, right Command, Option, right Option, Control, right Control, Shift, right
    // Shift, Fn, F18: a mapping sent while one of them is down would leave it stuck.
    static constexpr std::uint16_t kHeldKeys[] = {55, 54, 58, 61, 59, 62, 56, 60, 63, 79};

    // The reload mark and the first tick are taken now, as the thread starts.
    PollLoop(Links links, bool observer_installed);
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // How long the next wait lasts unless the channel wakes it: 300 ms, or 30 ms while a
    // re-apply waits for keys to be released.
    tessel_platform::Duration wait_time() const;
    // One turn after the wait.
    void turn();

    // Runs wait and turn on the thread "当前软件" until stop(); an error when the thread
    // cannot start.
    tessel_platform::Result<void> start();
    void stop();

    // For tests: turns run so far, and whether a re-apply is pending.
    std::uint64_t turns() const { return turns_.load(); }
    bool reapply_pending() const { return pending_.has_value(); }

  private:
    void apply_outside_change();
    void front_changed(const std::string& front);
    void select_input_source(const config::Config& settings, const std::string& front);
    void reapply_when_keys_released();
    bool any_held_key_down() const;
    void run_tick();
    void check_keyboards();

    Links links_;
    bool observer_installed_;

    // The loop's own state, touched only by the thread that runs turn().
    std::uint64_t reload_mark_;
    std::string previous_front_;
    // The first front change (at start-up) only sets the scene: start-up applies the mapping.
    bool front_seen_ = false;
    std::optional<tessel_platform::Instant> pending_;
    tessel_platform::Instant tick_deadline_;
    std::uint64_t tick_counter_ = 0;
    bool keyboards_seen_ = false;
    std::string keyboard_signature_;

    std::atomic<std::uint64_t> turns_{0};
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace tessel_lib
