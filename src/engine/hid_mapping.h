// The HID system's own key mapping: Caps Lock to F18 for the Caps Lock scene and Option and
// Command swapped on keyboards that are not Apple's for the Windows-keyboard scene. Both work
// below the event tap, so they hold before any event reaches it. The mapping is sent with
// `hidutil` and remembered, so an unchanged mapping is not sent again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "platform/process.h"
#include "system/keyboards_query.h"

namespace tessel_lib::engine {

class Engine;

// Keyboard-page usages (page 7) of the keys the mapping touches.
namespace hid_usage {
inline constexpr std::uint64_t kCapsLock = 57;
inline constexpr std::uint64_t kF18 = 109;
inline constexpr std::uint64_t kLeftOption = 226;
inline constexpr std::uint64_t kLeftCommand = 227;
inline constexpr std::uint64_t kRightOption = 230;
inline constexpr std::uint64_t kRightCommand = 231;
}  // namespace hid_usage

struct UsagePair {
    std::uint64_t src = 0;
    std::uint64_t dst = 0;
    bool operator==(const UsagePair&) const = default;
};

// A mapping for one keyboard model only.
struct DeviceMapping {
    std::uint64_t vendor = 0;
    std::uint64_t product = 0;
    std::vector<UsagePair> pairs;
    bool operator==(const DeviceMapping&) const = default;
};

struct KeyMappingPlan {
    std::vector<UsagePair> global;
    std::vector<DeviceMapping> devices;
    bool operator==(const KeyMappingPlan&) const = default;
};

// One entry of UserKeyMapping, usages with the keyboard page in the upper bits.
std::string hidutil_pair_entry(UsagePair pair);
// The text of the UserKeyMapping property.
std::string mapping_json(const std::vector<UsagePair>& pairs);

// Whether remapping is suspended for these settings with this front application.
bool mapping_suspended(const config::Config& settings, std::string_view front_app);

// The mapping the settings ask for, with this front application and these keyboards.
KeyMappingPlan plan_key_mapping(const config::Config& settings, std::string_view front_app,
                                const std::vector<system::Keyboard>& keyboards);

class HidKeyMapping {
  public:
    // `given_up` (the mapping is not the program's: it yielded to a development build, or it is
    // on its way out) and `current_front_app` are read at every apply; both may be empty
    // (never given up, no front application).
    HidKeyMapping(tessel_platform::ProcessRunner& runner, std::function<bool()> given_up,
                  std::function<std::string()> current_front_app);

    // Computes and applies the mapping for the current front application; nothing at all
    // while the mapping is given up.
    void apply_key_mapping(const config::Config& settings);

    // Sends the mapping unless it equals the one applied last. The shell resets the mapping
    // with two empty lists after clear_applied_mapping().
    void apply_hidutil_mapping(const std::vector<UsagePair>& global,
                               const std::vector<DeviceMapping>& devices);

    // Forgets what was applied, so the next apply runs `hidutil` whatever it is given.
    void clear_applied_mapping();

    // The usage itself, then what every applied pair with that source turns it into.
    std::vector<std::uint64_t> mapped_usages(std::uint64_t usage) const;

    // The key of the mapping applied last; none before the first and after a clear.
    std::optional<std::string> applied_mapping() const;

    std::vector<system::Keyboard> list_keyboards() const;

  private:
    // Runs the mapping under apply_mutex_ unless `allowed` says no any more.
    void apply_locked(const KeyMappingPlan& plan, const std::function<bool()>& allowed);
    bool run_hidutil(std::vector<std::string> args) const;

    tessel_platform::ProcessRunner& runner_;
    std::function<bool()> given_up_;
    std::function<std::string()> current_front_app_;

    // Held around compare, `hidutil` runs and store, so two applies never interleave their runs
    // and the remembered key always names what the HID system has.
    mutable std::mutex apply_mutex_;
    std::optional<std::string> applied_;  // guarded by apply_mutex_

    // Read by the intercept checker while an apply may be running, so kept apart.
    mutable std::shared_mutex pairs_mutex_;
    std::vector<UsagePair> applied_pairs_;
};

// The one operation through which settings take effect: the engine's compiled settings, then
// the HID key mapping, then the tray's status.
void apply_settings(Engine& engine, HidKeyMapping& mapping, const config::Config& settings,
                    const std::function<void(const config::Config&)>& refresh_tray_status);

}  // namespace tessel_lib::engine
