// Coexistence with a development build. A development build announces itself by holding an
// advisory lock on dev-running.lock; the release build holds prod-active.lock while it remaps
// and stands aside (yields) while the development build runs, so that two event taps and two
// HID key mappings never fight.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace tessel_lib {

inline constexpr std::string_view kReleaseBundleId = "com.brindle.tessel";
inline constexpr std::string_view kDevBundleId = "com.brindle.tessel.dev";
inline constexpr std::string_view kDevLockName = "dev-running.lock";
inline constexpr std::string_view kProdLockName = "prod-active.lock";

inline constexpr std::string_view kYieldedAtStartLine =
    "[开发版] 开发版开着，正式版启动后先让出改键";
inline constexpr std::string_view kYieldedLine = "[开发版] 开发版开着，正式版让出改键";
inline constexpr std::string_view kResumedLine = "[开发版] 开发版退出了，正式版恢复改键";

// $HOME/Library/Application Support/<bundle_id>; none without HOME.
std::optional<std::filesystem::path> app_support_dir_of(const tessel_platform::Environment& env,
                                                        std::string_view bundle_id);

// Whether another process holds the development build's lock. Never creates the file.
bool dev_running(const tessel_platform::Environment& env);

// An exclusive advisory lock on a file in a bundle's Application Support folder, held while
// the descriptor is open. The descriptor is close-on-exec, so a child started meanwhile
// cannot keep the lock alive after release().
class AdvisoryLock {
  public:
    AdvisoryLock(tessel_platform::Environment env, std::string_view bundle_id,
                 std::string_view name);
    ~AdvisoryLock();
    AdvisoryLock(const AdvisoryLock&) = delete;
    AdvisoryLock& operator=(const AdvisoryLock&) = delete;

    // True when this process now holds the lock, or when there is no HOME (nothing to
    // coordinate with); false when the file cannot be opened or is locked elsewhere.
    bool acquire();
    void release();
    bool held() const;

  private:
    tessel_platform::Environment env_;
    std::string bundle_id_;
    std::string name_;
    mutable std::mutex mutex_;  // PROD_LOCK for the release build's lock
    int fd_ = -1;
};

// The release build's prod-active.lock.
class ProdLock : public AdvisoryLock {
  public:
    explicit ProdLock(tessel_platform::Environment env)
        : AdvisoryLock(std::move(env), kReleaseBundleId, kProdLockName) {}
};

// One coexistence step per turn of the main poll loop, and the decision at start-up.
class DevCoexistence {
  public:
    struct Actions {
        // Tells the rest of the program (the engine's tap) that the flag changed; called at
        // the moment the flag changes, before anything else of the step.
        std::function<void(bool yielded)> yielded_changed;
        // Empties the system's HID key mapping, whatever was applied last.
        std::function<void()> reset_mapping;
        // Loads the settings and shows them in the tray (which then reads "paused").
        std::function<void()> refresh_tray;
        // Forgets the applied mapping, then loads and applies the settings.
        std::function<void()> resume;
        std::function<void(std::string_view)> log;
        // Sleeps between two tries for the lock at start-up.
        std::function<void()> pause_between_tries;
    };

    // A development build (`is_dev`) is the other side: it announces itself by holding
    // dev-running.lock and never yields.
    DevCoexistence(tessel_platform::Environment env, Actions actions, bool is_dev = false);

    // Start-up: a development build tries its lock, a release build yields when a development
    // build runs, else tries its own lock; each up to 50 times.
    void settle_at_start();
    // check_dev_coexistence; nothing in a development build.
    void check();

    // yielded_to_dev, for the readers that take the flag itself.
    const std::atomic<bool>& yielded_to_dev() const { return yielded_; }
    bool yielded() const { return yielded_.load(); }
    ProdLock& prod_lock() { return lock_; }
    AdvisoryLock& dev_lock() { return dev_lock_; }

    static constexpr int kStartTries = 50;

  private:
    void set_yielded(bool on);
    // Up to kStartTries tries, pausing after each failed one.
    bool acquire_at_start(AdvisoryLock& lock);

    tessel_platform::Environment env_;
    std::atomic<bool> yielded_{false};
    Actions actions_;
    bool is_dev_;
    ProdLock lock_;
    AdvisoryLock dev_lock_;
};

}  // namespace tessel_lib
