// Reading keyboards directly at the HID level, below every event tap. It needs the Input
// Monitoring permission. A manager matches devices, delivers their input values to a callback
// on the thread that runs it, and runs until its run loop ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace tessel_platform {

// The answer of the listen-event access check.
enum class HidAccess { Granted = 0, Denied = 1, Unknown = 2 };

// The HID usage page of keyboard keys.
inline constexpr std::uint32_t kKeyboardUsagePage = 7;

struct HidElement {
    std::uint32_t usage_page = 0;
    std::uint32_t usage = 0;
    bool operator==(const HidElement&) const = default;
};

// One input value: a key's element with 1 for pressed and 0 for released.
struct HidValue {
    std::optional<HidElement> element;
    std::int64_t integer_value = 0;
    bool operator==(const HidValue&) const = default;
};

class HidManager {
  public:
    using InputValueCallback = std::function<void(const HidValue&)>;

    virtual ~HidManager() = default;
    // A dictionary such as {"DeviceUsagePage":1,"DeviceUsage":6}.
    virtual void set_device_matching(const nlohmann::json& matching) = 0;
    virtual void register_input_value_callback(InputValueCallback callback) = 0;
    // Schedules the manager on the calling thread's run loop and opens it: 0 on success,
    // otherwise the system's (often negative) return code.
    virtual std::int32_t open() = 0;
    // Runs the calling thread's run loop, delivering input values to the callback on this
    // thread; returns when the run loop ends or stop() is called.
    virtual void run() = 0;
    // Ends run() from any thread (also before it started: run() then returns at once).
    virtual void stop() = 0;
    virtual void close() = 0;
};

class HidReader {
  public:
    virtual ~HidReader() = default;
    // Input Monitoring (listen-event) access of this process.
    virtual HidAccess check_listen_access() = 0;
    // None when the manager cannot be created.
    virtual std::unique_ptr<HidManager> create_manager() = 0;
};

}  // namespace tessel_platform
