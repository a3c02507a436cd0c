/*
 * Works out which key usages are to be remapped and sends the result through hidutil runs.
 * apply_key_mapping plans from the settings, the front application and the keyboards; it and
 * apply_hidutil_mapping both end in apply_locked, which compares the plan's text key with the last
 * one before running anything. Two locks split the state: apply_mutex_ covers the key and the
 * runs, pairs_mutex_ only the pair list that mapped_usages reads.
 */
#include "engine/hid_mapping.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/engine.h"

namespace tessel_lib::engine {
namespace {

// Ored onto a usage to give the number hidutil expects: Caps Lock, 57, becomes 0x700000039,
// written in decimal as 30064771129.
constexpr std::uint64_t kKeyboardPage = 0x700000000;

// A swap needs both directions, or two keys would send the same usage; left and right stay on
// their own side.
const std::vector<UsagePair> kOptionCommandSwap = {
    {hid_usage::kLeftOption, hid_usage::kLeftCommand},
    {hid_usage::kLeftCommand, hid_usage::kLeftOption},
    {hid_usage::kRightOption, hid_usage::kRightCommand},
    {hid_usage::kRightCommand, hid_usage::kRightOption},
};

std::string matching_json(std::uint64_t vendor, std::uint64_t product) {
    return fmt::format(R"({{"VendorID":{},"ProductID":{}}})", vendor, product);
}

std::string pairs_text(const std::vector<UsagePair>& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out += fmt::format("{}({}, {})", i ? ", " : "", pairs[i].src, pairs[i].dst);
    }
    return out + "]";
}

// Names the two lists exactly, so equal keys mean equal mappings.
std::string mapping_key(const KeyMappingPlan& plan) {
    // Caps Lock alone gives "[(57, 109)]|[]". The order of pairs and devices counts, so the same
    // pairs in another order make a different key and are sent again.
    std::string devices = "[";
    for (std::size_t i = 0; i < plan.devices.size(); ++i) {
        const auto& d = plan.devices[i];
        devices += fmt::format("{}DeviceMapping {{ vendor: {}, product: {}, pairs: {} }}",
                               i ? ", " : "", d.vendor, d.product, pairs_text(d.pairs));
    }
    return pairs_text(plan.global) + "|" + devices + "]";
}

}  // namespace

std::string hidutil_pair_entry(UsagePair pair) {
    return fmt::format(
        R"({{"HIDKeyboardModifierMappingSrc":{},"HIDKeyboardModifierMappingDst":{}}})",
        pair.src | kKeyboardPage, pair.dst | kKeyboardPage);
}

std::string mapping_json(const std::vector<UsagePair>& pairs) {
    std::string entries;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) entries += ',';
        entries += hidutil_pair_entry(pairs[i]);
    }
    return R"({"UserKeyMapping":[)" + entries + "]}";
}

bool mapping_suspended(const config::Config& settings, std::string_view front_app) {
    if (settings.paused) return true;
    return std::any_of(settings.apps.begin(), settings.apps.end(), [&](const config::AppEntry& a) {
        return a.paused && a.bundle == front_app;
    });
}

KeyMappingPlan plan_key_mapping(const config::Config& settings, std::string_view front_app,
                                const std::vector<system::Keyboard>& keyboards) {
    KeyMappingPlan plan;
    // The empty plan is still applied, as {"UserKeyMapping":[]}, so suspending takes an earlier
    // mapping off instead of leaving it in place.
    if (mapping_suspended(settings, front_app)) return plan;
    if (settings.scenes.caps) plan.global.push_back({hid_usage::kCapsLock, hid_usage::kF18});
    if (settings.scenes.win && settings.winMode != "win") {
        for (const auto& k : keyboards) {
            bool excluded = std::find(settings.winKbsOff.begin(), settings.winKbsOff.end(), k.id) !=
                            settings.winKbsOff.end();
            if (k.apple || excluded) continue;
            // Setting UserKeyMapping for a device replaces its whole list, so the global pairs are
            // copied in ahead of the swap. With both scenes on, such a keyboard gets five pairs:
            // 57 to 109, then the four of the swap.
            DeviceMapping device{k.vendor, k.product, plan.global};
            device.pairs.insert(device.pairs.end(), kOptionCommandSwap.begin(),
                                kOptionCommandSwap.end());
            plan.devices.push_back(std::move(device));
        }
    }
    return plan;
}

HidKeyMapping::HidKeyMapping(tessel_platform::ProcessRunner& runner, std::function<bool()> given_up,
                             std::function<std::string()> current_front_app)
    : runner_(runner),
      given_up_(std::move(given_up)),
      current_front_app_(std::move(current_front_app)) {}

void HidKeyMapping::apply_key_mapping(const config::Config& settings) {
    auto given_up = [this] { return given_up_ && given_up_(); };
    if (given_up()) return;
    // Read once, so the check below and the plan judge the same front application. The keyboards
    // are listed only if the plan would use them, which spares the query otherwise.
    std::string front = current_front_app_ ? current_front_app_() : std::string{};
    std::vector<system::Keyboard> keyboards;
    if (!mapping_suspended(settings, front) && settings.scenes.win && settings.winMode != "win") {
        keyboards = list_keyboards();
    }
    // A yield or the way out may have reset the mapping while this apply was being planned; it
    // must not be undone afterwards.
    apply_locked(plan_key_mapping(settings, front, keyboards), [&] { return !given_up(); });
}

void HidKeyMapping::apply_hidutil_mapping(const std::vector<UsagePair>& global,
                                          const std::vector<DeviceMapping>& devices) {
    apply_locked(KeyMappingPlan{global, devices}, [] { return true; });
}

void HidKeyMapping::apply_locked(const KeyMappingPlan& plan, const std::function<bool()>& allowed) {
    std::string key = mapping_key(plan);
    std::lock_guard lock(apply_mutex_);
    // allowed() is asked under the lock, after any wait for another apply, so the answer is fresh
    // when the runs start.
    if (applied_ == key || !allowed()) return;

    std::string global_json = mapping_json(plan.global);
    bool all_ran = true;
    // Every connected keyboard goes back to the global mapping first, undoing the swap on a
    // keyboard that no longer gets it.
    auto keyboards = system::try_list_keyboards(runner_);
    all_ran &= keyboards.has_value();
    for (const auto& k : keyboards.value_or(std::vector<system::Keyboard>{})) {
        // The &= evaluates the run whatever all_ran holds already, so one failure does not keep
        // the remaining keyboards and commands from being sent.
        all_ran &= run_hidutil(
            {"property", "--matching", matching_json(k.vendor, k.product), "--set", global_json});
    }
    all_ran &= run_hidutil({"property", "--set", global_json});
    // Comes after the global runs, which would otherwise overwrite these keyboards' own lists.
    for (const auto& d : plan.devices) {
        all_ran &= run_hidutil({"property", "--matching", matching_json(d.vendor, d.product),
                                "--set", mapping_json(d.pairs)});
    }

    // A failed run leaves the HID system in an unknown state: forget the key so the next apply
    // sends the mapping again instead of trusting it.
    applied_ = all_ran ? std::optional<std::string>(key) : std::nullopt;
    // Stored even if a run failed. With Caps Lock and one swapped keyboard, 57 to 109 appears
    // twice, so mapped_usages(57) returns 57, 109, 109.
    std::vector<UsagePair> pairs = plan.global;
    for (const auto& d : plan.devices)
        pairs.insert(pairs.end(), d.pairs.begin(), d.pairs.end());
    // Taken only for the move, so readers do not wait for the hidutil runs.
    std::unique_lock pairs_lock(pairs_mutex_);
    applied_pairs_ = std::move(pairs);
}

bool HidKeyMapping::run_hidutil(std::vector<std::string> args) const {
    auto result = runner_.run({.path = system::kHidutil,
                               .args = std::move(args),
                               .input = std::nullopt,
                               .time_limit = std::nullopt});
    return result.ok() && result->status == 0;
}

// Leaves applied_pairs_ alone: mapped_usages goes on answering from the last apply until the next
// one.
void HidKeyMapping::clear_applied_mapping() {
    std::lock_guard lock(apply_mutex_);
    applied_.reset();
}

std::vector<std::uint64_t> HidKeyMapping::mapped_usages(std::uint64_t usage) const {
    std::vector<std::uint64_t> usages{usage};
    std::shared_lock lock(pairs_mutex_);
    for (const auto& p : applied_pairs_) {
        if (p.src == usage) usages.push_back(p.dst);
    }
    return usages;
}

std::optional<std::string> HidKeyMapping::applied_mapping() const {
    std::lock_guard lock(apply_mutex_);
    return applied_;
}

std::vector<system::Keyboard> HidKeyMapping::list_keyboards() const {
    return system::list_keyboards(runner_);
}

void apply_settings(Engine& engine, HidKeyMapping& mapping, const config::Config& settings,
                    const std::function<void(const config::Config&)>& refresh_tray_status) {
    engine.apply_engine_config(settings);
    mapping.apply_key_mapping(settings);
    if (refresh_tray_status) refresh_tray_status(settings);
}

}  // namespace tessel_lib::engine
