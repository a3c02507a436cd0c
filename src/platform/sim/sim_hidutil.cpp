/*
 * Plays the tool inside the process: the constructor registers a handler, and each run of the tool
 * enters answer(), which records the arguments, uses up a planned failure if one is left, and
 * passes the rest to list() or property(). property() writes the global or the per-keyboard
 * mapping; device_mapping(), effective_mapping() and translate() read them back to tell what a key
 * would deliver. mutex_ guards the recorded runs, the planned failures, the list text and both
 * mappings. It is not recursive and is not held during calls to the device or process models.
 */
#include "platform/sim/sim_hidutil.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json_number.h"

namespace tessel_platform::sim {
namespace {

// A usage value carries its page in the upper 32 bits and the usage itself in the lower 32.
constexpr std::uint64_t kKeyboardPage = 7;

// A key missing from `matching` puts no condition on the keyboard, so an empty object matches
// every one and {"VendorID": 1452} matches vendor 0x5ac with any product. Keys other than these
// four are ignored.
bool matches(const nlohmann::json& matching, const HidKeyboard& k) {
    auto field_is = [&](const char* key, std::uint64_t value) {
        auto it = matching.find(key);
        return it == matching.end() ||
               lossless_integer<std::uint64_t>(*it, FloatNumbers::Refused) == value;
    };
    // Every listed service is a keyboard: usage page 1 (generic desktop), usage 6.
    return field_is("VendorID", k.vendor) && field_is("ProductID", k.product) &&
           field_is("PrimaryUsagePage", 1) && field_is("PrimaryUsage", 6);
}

// All or nothing: one entry that lacks a side, is not an integer or lies on another page rejects
// the whole property. An empty array is valid and gives an empty mapping, which is how a mapping
// is cleared.
std::optional<std::vector<UsageMapping>> parse_user_key_mapping(const nlohmann::json& property) {
    auto it = property.find("UserKeyMapping");
    if (it == property.end() || !it->is_array()) return std::nullopt;
    std::vector<UsageMapping> pairs;
    for (const auto& entry : *it) {
        auto usage = [&](const char* key) -> std::optional<std::uint64_t> {
            auto it = entry.find(key);
            if (it == entry.end()) return std::nullopt;
            return lossless_integer<std::uint64_t>(*it, FloatNumbers::Refused);
        };
        auto s = usage("HIDKeyboardModifierMappingSrc");
        auto d = usage("HIDKeyboardModifierMappingDst");
        // Both sides must be on the keyboard page: 0x700000039 >> 32 is 7, and the mask below then
        // leaves usage 0x39.
        if (!s || !d || *s >> 32 != kKeyboardPage || *d >> 32 != kKeyboardPage) return std::nullopt;
        pairs.push_back({*s & 0xffffffff, *d & 0xffffffff});
    }
    return pairs;
}

}  // namespace

SimHidutil::SimHidutil(SimHidDevices& devices, SimProcesses& processes)
    : devices_(devices), processes_(processes) {
    set_available(true);
}

// The handler holds a plain `this`, so it has to be gone before the members are destroyed.
SimHidutil::~SimHidutil() {
    processes_.remove_tool(kHidutilPath);
}

void SimHidutil::set_available(bool available) {
    if (available) {
        processes_.on_tool(kHidutilPath, [this](const ProcessRequest& r) { return answer(r); });
    } else {
        processes_.remove_tool(kHidutilPath);
    }
}

// The count replaces what was left of an earlier one instead of adding to it, and 0 cancels it.
// Every run uses one up, whatever its subcommand.
void SimHidutil::fail_next(int count) {
    std::lock_guard lock(mutex_);
    failures_left_ = count;
}

void SimHidutil::set_list_text(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    list_text_ = std::move(text);
}

std::vector<std::vector<std::string>> SimHidutil::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

std::vector<std::vector<std::string>> SimHidutil::take_runs() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so a run recorded by another thread is not lost
    // between the two.
    return std::exchange(runs_, {});
}

std::vector<UsageMapping> SimHidutil::global_mapping() const {
    std::lock_guard lock(mutex_);
    return global_;
}

std::optional<std::vector<UsageMapping>> SimHidutil::device_mapping(std::uint64_t vendor,
                                                                    std::uint64_t product) const {
    // The keyboards are fetched before mutex_ is taken, so the lock is not held while the device
    // model runs.
    auto keyboards = devices_.keyboards();
    std::lock_guard lock(mutex_);
    // Several services may share vendor and product; the first one that has a mapping of its own
    // answers. A mapping stored for a service that is no longer listed is not found here.
    for (const auto& k : keyboards) {
        if (k.vendor != vendor || k.product != product) continue;
        if (auto it = per_device_.find(k.registry_id); it != per_device_.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::vector<UsageMapping> SimHidutil::effective_mapping(std::uint64_t vendor,
                                                        std::uint64_t product) const {
    // An empty mapping set on the keyboard still counts as its own and hides the global one. Both
    // calls lock mutex_ themselves, so it must not be held here.
    if (auto own = device_mapping(vendor, product)) return *own;
    return global_mapping();
}

std::uint64_t SimHidutil::translate(std::uint64_t vendor, std::uint64_t product,
                                    std::uint64_t usage) const {
    // The first pair with this source wins and its result is not mapped again. With 0x39 to 0x29
    // and 0x29 to 0x39, usage 0x39 gives 0x29 and stops, so two keys can be swapped.
    for (const auto& pair : effective_mapping(vendor, product)) {
        if (pair.src == usage) return pair.dst;
    }
    return usage;
}

ProcessOutput SimHidutil::answer(const ProcessRequest& request) {
    {
        // The lock ends with this block because list() and property() take it again. Recording
        // comes before the failure check, so failed and unknown runs also show up in runs().
        std::lock_guard lock(mutex_);
        runs_.push_back(request.args);
        if (failures_left_ > 0) {
            --failures_left_;
            return tool_failure("Error: could not connect to the HID event system");
        }
    }
    if (!request.args.empty() && request.args[0] == "list") return list(request.args);
    if (!request.args.empty() && request.args[0] == "property") return property(request.args);
    return tool_failure("Usage: hidutil [list|property|dump|activity|...]");
}

std::string SimHidutil::service_table(const std::vector<HidKeyboard>& keyboards) {
    // The widths pad but do not cut: the longest user class has 35 characters in a column of 36,
    // while a product name of 36 or more runs into the next column and shifts the rest of its row.
    constexpr const char* row = "{:<9}{:<10}{:<11}{:<10}{:<6}{:<12}{:<22}{:<31}{:<36}{:<36}{}\n";
    std::string out = "Services:\n";
    out += fmt::format(row, "VendorID", "ProductID", "LocationID", "UsagePage", "Usage",
                       "RegistryID", "Transport", "Class", "Product", "UserClass", "Built-In");
    for (const auto& k : keyboards) {
        bool apple_driver = k.vendor == 0x5ac || k.vendor == 0x4c;
        out += fmt::format(
            row, fmt::format("{:#x}", k.vendor), fmt::format("{:#x}", k.product), "0x0", "1", "6",
            fmt::format("{:#x}", k.registry_id), k.transport,
            apple_driver ? "AppleHIDKeyboardEventDriverV2" : "IOHIDEventDriver",
            k.name.empty() ? "(null)" : k.name,
            k.builtin ? "IOHIDEventServiceFastPathUserClient" : "IOHIDEventServiceUserClient",
            k.builtin ? "1" : "0");
    }
    out += "\nDevices:\n";
    out += fmt::format("{:<9}{:<10}{:<36}{}\n", "VendorID", "ProductID", "Product", "Built-In");
    for (const auto& k : keyboards) {
        out += fmt::format("{:<9}{:<10}{:<36}{}\n", fmt::format("{:#x}", k.vendor),
                           fmt::format("{:#x}", k.product), k.name.empty() ? "(null)" : k.name,
                           k.builtin ? "1" : "0");
    }
    return out;
}

ProcessOutput SimHidutil::list(const std::vector<std::string>& args) {
    nlohmann::json matching = nlohmann::json::object();
    // Arguments other than --matching are passed over, and the last --matching with a value wins.
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--matching") {
            // With exceptions switched off, bad JSON comes back as a discarded value, which the
            // next check turns into a tool error.
            matching = nlohmann::json::parse(args[i + 1], nullptr, false);
            if (matching.is_discarded() || !matching.is_object()) {
                return tool_failure("Error: invalid matching dictionary");
            }
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The replacement text is printed as it stands: a matching dictionary must still be valid,
        // but it does not filter this text.
        if (list_text_) return ProcessOutput{.status = 0, .out = *list_text_, .err = {}};
    }
    std::vector<HidKeyboard> shown;
    for (const auto& k : devices_.keyboards()) {
        if (matches(matching, k)) shown.push_back(k);
    }
    return ProcessOutput{.status = 0, .out = service_table(shown), .err = {}};
}

ProcessOutput SimHidutil::property(const std::vector<std::string>& args) {
    std::optional<nlohmann::json> matching;
    // Nothing is stored until all options have been read and the mapping is parsed, so a run that
    // fails leaves the model unchanged. A repeated option replaces the earlier one.
    std::optional<nlohmann::json> set;
    // Options come in pairs: a name and its JSON value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return tool_failure("Error: missing value for " + args[i]);
        auto value = nlohmann::json::parse(args[i + 1], nullptr, false);
        if (value.is_discarded() || !value.is_object()) return tool_failure("Error: invalid JSON");
        if (args[i] == "--matching") {
            matching = std::move(value);
        } else if (args[i] == "--set") {
            set = std::move(value);
        } else {
            return tool_failure("Error: unknown option " + args[i]);
        }
    }
    if (!set) return tool_failure("Error: nothing to set");
    auto pairs = parse_user_key_mapping(*set);
    if (!pairs) return tool_failure("Error: invalid UserKeyMapping");

    auto keyboards = devices_.keyboards();
    std::lock_guard lock(mutex_);
    // Without --matching the global mapping is replaced as a whole, not merged. Keyboards with a
    // mapping of their own keep it and do not see the new one.
    if (!matching) {
        global_ = *pairs;
        return ProcessOutput{};
    }
    // Only services connected now receive the mapping, each under its registry id. Matching none
    // of them is still a success.
    for (const auto& k : keyboards) {
        if (matches(*matching, k)) per_device_[k.registry_id] = *pairs;
    }
    return ProcessOutput{};
}

}  // namespace tessel_platform::sim
