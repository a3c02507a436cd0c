/*
 * Works out every key code one HID usage may arrive under. The system's remapping pairs are read
 * from the preferences afresh on each call, the usage and its direct targets go through the
 * program's own mapping, and the distinct results are turned into codes by way of key names.
 */
#include "hidwatch/modifier_mappings.h"

#include <algorithm>
#include <string_view>

#include "engine/keys.h"
#include "platform/hid_reader.h"
#include "platform/json_number.h"

namespace tessel_lib::hidwatch {

namespace {

using tessel_platform::lossless_int64;
using tessel_platform::PrefHost;
using tessel_platform::PrefUser;

constexpr std::string_view kMappingKeyPrefix = "com.apple.keyboard.modifiermapping.";

// Mapping values carry the usage page in the upper half and the usage in the lower: 0x700000039 is
// page 7, usage 0x39.
std::uint64_t page_of(std::uint64_t value) {
    return value >> 32;
}
std::uint64_t low_of(std::uint64_t value) {
    return value & 0xFFFFFFFFu;
}

std::optional<std::uint16_t> code_of_usage(std::uint64_t usage) {
    // A usage of another page (kept whole above) is no keyboard key, whatever its low bits.
    if (page_of(usage) != 0) return std::nullopt;
    auto name = engine::hid_usage_name(static_cast<std::uint32_t>(low_of(usage)));
    if (!name) return std::nullopt;
    return engine::virtual_key_of_name(*name);
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> system_modifier_pairs(
    const tessel_platform::Preferences& preferences) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
    auto keys = preferences.copy_key_list(tessel_platform::kAnyApplication, PrefUser::Current,
                                          PrefHost::Current);
    // Unreadable preferences count as no remapping; below, a malformed value or entry is skipped
    // without losing the rest.
    if (!keys) return pairs;
    for (const auto& key : *keys) {
        if (key.size() < kMappingKeyPrefix.size() || !key.starts_with(kMappingKeyPrefix)) continue;
        auto value = preferences.copy_value(key, tessel_platform::kAnyApplication,
                                            PrefUser::Current, PrefHost::Current);
        if (!value || !value->is_array()) continue;
        for (const auto& entry : *value) {
            if (!entry.is_object()) continue;
            auto src = entry.find("HIDKeyboardModifierMappingSrc");
            auto dst = entry.find("HIDKeyboardModifierMappingDst");
            if (src == entry.end() || dst == entry.end()) continue;
            auto s = lossless_int64(*src);
            auto d = lossless_int64(*dst);
            if (!s || !d) continue;
            // A negative number becomes a huge one whose page is not the keyboard's: as a source
            // it is skipped, as a destination it later finds no code.
            auto source = static_cast<std::uint64_t>(*s);
            auto destination = static_cast<std::uint64_t>(*d);
            if (page_of(source) != tessel_platform::kKeyboardUsagePage) continue;
            // Keyboard destinations lose their page, so 0x7000000E0 becomes 0xE0 and compares
            // directly with plain usages.
            pairs.emplace_back(low_of(source),
                               page_of(destination) == tessel_platform::kKeyboardUsagePage
                                   ? low_of(destination)
                                   : destination);
        }
    }
    return pairs;
}

std::optional<std::vector<std::uint16_t>> system_modifier_mappings(
    std::uint32_t usage, const tessel_platform::Preferences& preferences,
    const MappedUsages& mapped_usages) {
    // The usage itself stays in, because the pairs are merged and the press may come from a
    // keyboard without that remapping.
    std::vector<std::uint64_t> targets{usage};
    // One step only: with 57 to 224 and 224 to 57, usage 57 gives 57 and 224, and the second pair
    // is not followed.
    for (const auto& [src, dst] : system_modifier_pairs(preferences))
        if (src == usage) targets.push_back(dst);

    std::vector<std::uint64_t> usages;
    for (auto target : targets) {
        auto mapped = mapped_usages ? mapped_usages(target) : std::vector<std::uint64_t>{target};
        for (auto u : mapped)
            if (std::find(usages.begin(), usages.end(), u) == usages.end()) usages.push_back(u);
    }

    std::vector<std::uint16_t> codes;
    for (auto u : usages) {
        auto code = code_of_usage(u);
        // One usage without a code voids the whole answer, not just its own entry.
        if (!code) return std::nullopt;
        codes.push_back(*code);
    }
    return codes;
}

}  // namespace tessel_lib::hidwatch
