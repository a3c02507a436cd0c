/*
 * Compares two independent sightings of each key press. The HID callback queues a stamped usage
 * under `channel_mutex_`; the checker takes it off, lets the window after the stamp pass, then
 * reads the atomic time the tap thread last stored for that key. A press without a matching time
 * goes through the innocent explanations before it is flagged, logged and emitted. The flag lasts
 * until the tap sees the key again, which logs and emits the recovery.
 */
#include "hidwatch/hid_watch.h"

#include <pthread.h>

#include <fmt/format.h>

#include "engine/keys.h"
#include "hidwatch/tap_owners.h"

namespace tessel_lib::hidwatch {

using tessel_platform::Duration;

namespace {

constexpr const char* kReaderThreadName = "直接读键盘";
constexpr const char* kCheckerThreadName = "被拦检查";
// On the HID keyboard page the usages below 4 are no-event and error codes, and 231 is the right
// GUI key, the last modifier.
constexpr std::uint32_t kFirstKeyUsage = 4;
constexpr std::uint32_t kLastKeyUsage = 231;

std::string join_owners(const std::vector<std::string>& owners) {
    if (owners.empty()) return "（没找到）";
    std::string text;
    for (const auto& owner : owners) {
        if (!text.empty()) text += "、";
        text += owner;
    }
    return text;
}

}  // namespace

// The clock is read through `links_`, which is declared first and so already filled; the parameter
// has been moved from by then.
HidWatch::HidWatch(Links links)
    : links_(std::move(links)), epoch_(links_.clock->now()), later_(*links_.clock) {}

HidWatch::~HidWatch() {
    // The threads use the members, so they must be joined before any member goes.
    stop();
}

std::uint64_t HidWatch::stamp() const {
    return static_cast<std::uint64_t>(links_.clock->millis_since(epoch_)) + 1;
}

void HidWatch::start() {
    {
        std::lock_guard lock(channel_mutex_);
        // A second start without a stop in between changes nothing.
        if (channel_open_ || checker_.joinable()) return;
        channel_open_ = true;
    }
    stopping_ = false;
    // Filled before the reader starts: otherwise an early press could be checked with no sighting
    // from the tap to match it.
    links_.slots.key_seen_by_tap.set([this](std::uint16_t code) { mark_key_seen_by_tap(code); });
    try {
        checker_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kCheckerThreadName);
            tap_delay_worker();
        });
    } catch (const std::system_error&) {
    }
    try {
        reader_ = std::thread([this] {
            pthread_setname_np(pthread_self(), kReaderThreadName);
            hid_keyboard_reader();
        });
    } catch (const std::system_error&) {
    }
}

void HidWatch::stop() {
    // Set before the wakeups, so that a thread woken by them sees it and does not wait again.
    stopping_ = true;
    {
        std::lock_guard lock(channel_mutex_);
        channel_open_ = false;
    }
    channel_cv_.notify_all();
    checker_wake_.notify();
    reader_wake_.notify();
    {
        std::lock_guard lock(manager_mutex_);
        // Under the lock the manager cannot be destroyed meanwhile: the reader clears this pointer
        // under the same lock before letting the manager go.
        if (running_manager_) running_manager_->stop();
    }
    // Joined with no lock held, since both threads take these locks on their way out.
    if (checker_.joinable()) checker_.join();
    if (reader_.joinable()) reader_.join();
}

// ---- The tap's side ----

void HidWatch::mark_key_seen_by_tap(std::uint16_t code) {
    if (code >= kKeyCodes) return;
    // Stored on every call, even for a key that is not flagged: this is the time seen_near
    // compares.
    tap_seen_[code].store(stamp());
    // The exchange reads and clears the flag in one step, so one recovery is reported once;
    // usually it was 0 and the call ends here.
    if (key_taken_[code].exchange(0) == 0) return;
    auto name = engine::key_name_of_code(code);
    if (!name) return;
    links_.log.write_log(fmt::format("[被拦] {} 又收得到了", *name));
    emit_later({std::string(*name), {}, false});
}

// ---- The reader ----

void HidWatch::hid_input_callback(const tessel_platform::HidValue& value) {
    if (!value.element) return;
    const auto& element = *value.element;
    // A key element reports 1 when pressed and 0 when released; only presses are queued.
    if (element.usage_page != tessel_platform::kKeyboardUsagePage || value.integer_value != 1)
        return;
    if (element.usage < kFirstKeyUsage || element.usage > kLastKeyUsage) return;
    {
        std::lock_guard lock(channel_mutex_);
        if (!channel_open_) return;
        // Stamped here and not when the checker gets to it, so that a backlog does not shift the
        // window.
        presses_.emplace_back(stamp(), element.usage);
    }
    channel_cv_.notify_all();
}

bool HidWatch::pause(tessel_platform::Wakeup& wake, Duration d) {
    if (stopping_.load()) return false;
    links_.clock->wait_for(wake, d);
    return !stopping_.load();
}

void HidWatch::hid_keyboard_reader() {
    // The same wait follows a refused permission, a failed open and a run that ended, so access
    // granted later is picked up without a restart.
    while (!stopping_.load()) {
        read_keyboards_once();
        if (!pause(reader_wake_, kRetry)) return;
    }
}

bool HidWatch::read_keyboards_once() {
    // Without Input Monitoring nothing is logged: the permission guide tells the user.
    if (links_.reader.check_listen_access() != tessel_platform::HidAccess::Granted) return false;
    auto manager = links_.reader.create_manager();
    if (!manager) return false;
    // Usage 6 of the generic desktop page is a keyboard.
    manager->set_device_matching({{"DeviceUsagePage", 1}, {"DeviceUsage", 6}});
    manager->register_input_value_callback(
        [this](const tessel_platform::HidValue& value) { hid_input_callback(value); });
    if (std::int32_t code = manager->open(); code != 0) {
        links_.log.write_log(fmt::format("[被拦] 直接读键盘失败（{:#x}），30 秒后重试",
                                         static_cast<std::uint32_t>(code)));
        return false;
    }
    links_.log.write_log("[被拦] 开始直接读键盘");
    {
        std::lock_guard lock(manager_mutex_);
        running_manager_ = manager.get();
    }
    // A stop() that came before the pointer was set had no manager to stop; its flag is seen here
    // instead of entering a run nobody would end.
    if (!stopping_.load()) manager->run();
    {
        std::lock_guard lock(manager_mutex_);
        running_manager_ = nullptr;
    }
    manager->close();
    return true;
}

// ---- The checker ----

std::optional<std::pair<std::uint64_t, std::uint32_t>> HidWatch::next_press() {
    std::unique_lock lock(channel_mutex_);
    channel_cv_.wait(lock, [&] { return !presses_.empty() || !channel_open_; });
    // Closing wins over waiting presses: what is still queued is dropped.
    if (!channel_open_) return std::nullopt;
    auto press = presses_.front();
    presses_.pop_front();
    return press;
}

void HidWatch::tap_delay_worker() {
    while (auto press = next_press()) {
        auto [press_stamp, usage] = *press;
        std::uint64_t now = stamp();
        // Waits only for what is left of the window. A press stamped 1000 and taken off at 1010
        // waits 290 ms; one taken off at 1400 is checked at once.
        if (press_stamp + kWindowMs > now &&
            !pause(checker_wake_, std::chrono::milliseconds(press_stamp + kWindowMs - now)))
            return;
        check_key_taken(press_stamp, usage);
    }
}

bool HidWatch::seen_near(std::uint16_t code, std::uint64_t press_stamp) const {
    if (code >= kKeyCodes) return false;
    std::uint64_t seen = tap_seen_[code].load();
    // Without this test, 0 would count as a time: a press stamped 200 would lie within 300 of it
    // and pass as seen.
    if (seen == 0) return false;
    // The tap may come before or after the HID stamp, so the smaller value is subtracted from the
    // larger and the unsigned result cannot wrap. Stamps 1000 and 1300 still match; 1000 and 1301
    // do not.
    std::uint64_t distance = seen > press_stamp ? seen - press_stamp : press_stamp - seen;
    return distance <= kWindowMs;
}

bool HidWatch::secure_input_on() const {
    return system::secure_input_pid(links_.secure_input).on;
}

void HidWatch::check_key_taken(std::uint64_t press_stamp, std::uint32_t usage) {
    // An unset `yielded_to_dev` counts as not yielded, while an unset `tap_live` or `key_has_rule`
    // ends the check: no report without knowing that the tap should have acted.
    if (links_.yielded_to_dev && links_.yielded_to_dev()) return;
    if (!links_.tap_live || !links_.tap_live()) return;
    auto usage_name = engine::hid_usage_name(usage);
    if (!usage_name) return;
    auto code = engine::virtual_key_of_name(*usage_name);
    if (!code || *code >= kKeyCodes) return;
    if (seen_near(*code, press_stamp)) return;
    if (!links_.key_has_rule || !links_.key_has_rule(*code)) return;
    if (secure_input_on()) return;
    auto other_codes = system_modifier_mappings(usage, links_.preferences, links_.mapped_usages);
    // No list means that one possible form of the key has no code the tap could be checked for, so
    // no verdict is given.
    if (!other_codes) return;
    for (auto other : *other_codes)
        if (seen_near(other, press_stamp)) return;
    // Secure input may have started while the preferences were read.
    if (secure_input_on()) return;
    auto name = engine::key_name_of_code(*code);
    if (!name) return;

    auto owners = event_tap_owners(links_.taps, links_.own_pid, links_.applications, links_.runner);
    // Logs only when the flag goes from 0 to 1; later presses of a key still taken are emitted
    // without another log line.
    if (key_taken_[*code].exchange(1) == 0)
        links_.log.write_log(
            fmt::format("[被拦] 键盘按了 {}，键盘监听没收到；能拦键盘的别的软件：{}", *name,
                        join_owners(owners)));
    emit({std::string(*name), std::move(owners), true});
}

// ---- Reports ----

void HidWatch::emit(engine::KeyTaken record) const {
    // With no emitter in the slot the record is dropped.
    if (auto emitter = links_.slots.key_taken.get()) (*emitter)(std::move(record));
}

void HidWatch::emit_later(engine::KeyTaken record) {
    // The tap thread must not wait for the pages: the clock's timer thread sends it.
    later_.start(Duration::zero(), [this, record = std::move(record)] { emit(record); });
}

}  // namespace tessel_lib::hidwatch
