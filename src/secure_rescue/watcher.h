// The secure-input watcher (thread "安全输入"): once a second it asks who holds Secure Event
// Input, tells the settings window, tries the browser rescue for a background password field,
// and sends one system notification once secure input has lasted 30 s.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/log.h"
#include "lib/records.h"
#include "platform/clock.h"
#include "platform/notifications.h"
#include "platform/process.h"
#include "platform/secure_input.h"
#include "platform/shell.h"
#include "secure_rescue/password_page.h"
#include "system/secure_input.h"

namespace tessel_lib::secure_rescue {

using tessel_lib::SecureInputInfo;

// The payload of "secure-input": the record, or null.

class SecureInputWatcher {
  public:
    struct Links {
        std::shared_ptr<tessel_platform::Clock> clock;
        const tessel_platform::SecureInputRegistry& registry;
        // The front application's pid, none when there is no front application.
        std::function<std::optional<std::int32_t>()> front_pid;
        system::ApplicationOfPid applications;
        tessel_platform::ProcessRunner& runner;
        BrowserRescue& rescue;
        tessel_platform::Notifications& notifications;
        // Senders of "secure-input" and "secure-fixed" to the settings window.
        std::function<void(const std::optional<SecureInputInfo>&)> send_secure_input;
        std::function<void(const std::string&)> send_secure_fixed;
        const engine::Log& log;
        const std::atomic<bool>& yielded_to_dev;
        std::int32_t own_pid;
    };

    static constexpr tessel_platform::Duration kCheckPause = std::chrono::seconds(1);
    static constexpr tessel_platform::Duration kBlurRecheck = std::chrono::milliseconds(600);
    static constexpr tessel_platform::Duration kProbeInterval = std::chrono::seconds(3);
    static constexpr tessel_platform::Duration kBlurFrom = std::chrono::seconds(5);
    static constexpr int kMaxBlurTries = 5;
    static constexpr tessel_platform::Duration kNotifyAfter = std::chrono::seconds(30);

    explicit SecureInputWatcher(Links links);
    ~SecureInputWatcher();
    SecureInputWatcher(const SecureInputWatcher&) = delete;
    SecureInputWatcher& operator=(const SecureInputWatcher&) = delete;

    // One check; returns how long to pause before the next. A blur try returns the 600 ms
    // before its re-check, which the next call makes before it checks again at once.
    tessel_platform::Duration turn();

    // The latest state for get_status: a value during an episode, none outside one.
    std::optional<SecureInputInfo> snapshot() const;

    // Runs turn() on the thread "安全输入" until stop(); an error when the thread cannot start.
    tessel_platform::Result<void> start();
    void stop();

  private:
    bool held_by_other(const system::SecureInputHolder& holder) const;
    void end_episode();
    void start_episode(const system::SecureInputHolder& holder);
    void probe_if_due(std::optional<std::int32_t> front_pid);
    void report(SecureInputInfo info);
    void finish_blur();
    void notify_if_due();
    void emit_secure_input(const std::optional<SecureInputInfo>& info);
    tessel_platform::Duration since(tessel_platform::Instant t) const;

    Links links_;

    // The watcher's own state, touched only by the thread that runs turn().
    bool active_ = false;
    tessel_platform::Instant episode_start_{};
    std::optional<PasswordPage> found_;
    std::optional<tessel_platform::Instant> last_probe_;
    int blur_tries_ = 0;
    bool notified_ = false;
    std::optional<bool> blur_moved_;  // a blur try waiting for its re-check

    mutable std::mutex state_mutex_;  // SECURE_INPUT_STATE
    std::optional<SecureInputInfo> state_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    tessel_platform::Wakeup stop_wake_;
};

}  // namespace tessel_lib::secure_rescue
