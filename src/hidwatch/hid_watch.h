// The intercepted-key watch. The thread "直接读键盘" reads every keyboard at the HID level
// (with Input Monitoring) and stamps each key press; the thread "被拦检查" looks 300 ms later
// whether the event tap saw that key within 300 ms of the stamp. A key with a rule that the
// tap never saw, and that neither secure input nor a remapping explains, was taken by another
// program's tap: the log names it once, and every such press sends "key-taken".
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/log.h"
#include "engine/records.h"
#include "engine/timers.h"
#include "hidwatch/modifier_mappings.h"
#include "platform/clock.h"
#include "platform/hid_reader.h"
#include "platform/preferences.h"
#include "platform/process.h"
#include "platform/secure_input.h"
#include "platform/tap_list.h"
#include "system/secure_input.h"

namespace tessel_lib::hidwatch {

class HidWatch {
  public:
    struct Links {
        std::shared_ptr<tessel_platform::Clock> clock;
        tessel_platform::HidReader& reader;
        const tessel_platform::EventTapList& taps;
        const tessel_platform::Preferences& preferences;
        const tessel_platform::SecureInputRegistry& secure_input;
        system::ApplicationOfPid applications;
        tessel_platform::ProcessRunner& runner;
        const engine::Log& log;
        // KEY_TAKEN_EMITTER is the engine's key-taken slot; start() fills the engine's
        // key-seen slot with mark_key_seen_by_tap, so the watch must outlive the event tap.
        engine::EngineSlots& slots;
        std::function<bool()> yielded_to_dev;
        // Whether the event tap is live (LIVE_TAP).
        std::function<bool()> tap_live;
        std::function<bool(std::uint16_t key_code)> key_has_rule;
        MappedUsages mapped_usages;
        std::int32_t own_pid;
    };

    static constexpr std::uint64_t kWindowMs = 300;
    static constexpr tessel_platform::Duration kRetry = std::chrono::seconds(30);
    static constexpr std::size_t kKeyCodes = 128;

    // Fixes the epoch of the stamps (HID_WATCH_EPOCH).
    explicit HidWatch(Links links);
    ~HidWatch();
    HidWatch(const HidWatch&) = delete;
    HidWatch& operator=(const HidWatch&) = delete;

    // start_hid_watch: opens the press channel, starts "被拦检查" and then "直接读键盘", and
    // fills the engine's key-seen slot. A thread that cannot start is left out.
    void start();
    // Ends both threads and any emit thread (the program never stops them; tests do).
    void stop();

    // Whole milliseconds since the epoch, plus one, so that 0 means never.
    std::uint64_t stamp() const;

    // On the event-tap thread, for every key event that is not the program's own and not a
    // release: one clock reading, one atomic store and one atomic exchange.
    void mark_key_seen_by_tap(std::uint16_t code);
    // The HID manager's input-value callback, on "直接读键盘".
    void hid_input_callback(const tessel_platform::HidValue& value);
    // The delayed check of one press, on "被拦检查".
    void check_key_taken(std::uint64_t stamp, std::uint32_t usage);

    // Whether the key is flagged as taken (tests).
    bool flagged(std::uint16_t code) const { return code < kKeyCodes && key_taken_[code].load(); }

  private:
    bool seen_near(std::uint16_t code, std::uint64_t stamp) const;
    bool secure_input_on() const;
    void emit(engine::KeyTaken record) const;
    void emit_later(engine::KeyTaken record);

    void tap_delay_worker();
    void hid_keyboard_reader();
    bool read_keyboards_once();
    // Waits `d` unless stop() comes first; false when stopping.
    bool pause(tessel_platform::Wakeup& wake, tessel_platform::Duration d);
    std::optional<std::pair<std::uint64_t, std::uint32_t>> next_press();

    Links links_;
    tessel_platform::Instant epoch_;
    std::array<std::atomic<std::uint64_t>, kKeyCodes> tap_seen_{};  // TAP_SEEN_MS
    std::array<std::atomic<std::uint8_t>, kKeyCodes> key_taken_{};  // KEY_TAKEN_FLAGS

    // The HID press channel; its sending end is open while `channel_open_`.
    mutable std::mutex channel_mutex_;
    std::condition_variable channel_cv_;
    std::deque<std::pair<std::uint64_t, std::uint32_t>> presses_;
    bool channel_open_ = false;

    std::atomic<bool> stopping_{false};
    tessel_platform::Wakeup checker_wake_;
    tessel_platform::Wakeup reader_wake_;
    std::mutex manager_mutex_;
    tessel_platform::HidManager* running_manager_ = nullptr;
    std::thread checker_;
    std::thread reader_;

    // Short-lived work off the tap thread; last, so that it is drained first.
    engine::TimerRegistry later_;
};

}  // namespace tessel_lib::hidwatch
