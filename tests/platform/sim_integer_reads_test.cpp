// Whole numbers the simulated machine reads from its seed menus and from hidutil's matching
// dictionaries: one that does not fit the field is no value, never another number.
#include <gtest/gtest.h>

#include <limits>

#include "platform/sim/sim_ax_tree.h"
#include "platform/sim/sim_hidutil.h"

namespace tessel_platform::sim {
namespace {

using nlohmann::json;

// The virtual key a seed item's "vk" gives its menu item, or none.
std::optional<AxValue> virtual_key_of(const json& vk) {
    // One menu holding one item, so an AXMenuItemCmdVirtualKey found in the tree can only come
    // from this vk.
    auto tree = menu_bar_tree(json::array({{{"title", "File"}, {"items", {{{"vk", vk}}}}}}));
    // The tree must build even when the number does not fit: a bad vk costs the item its
    // attribute, not the whole menu bar.
    EXPECT_TRUE(tree.ok());
    for (const AxNode& node : tree.value().nodes)
        if (auto it = node.attributes.find("AXMenuItemCmdVirtualKey"); it != node.attributes.end())
            return it->second;
    return std::nullopt;
}

TEST(SimAxTree, AnItemsNumberIsReadOnlyWhenItFits) {
    // The largest value that fits is 2^63 - 1. Forced into the signed field, 2^63 would turn into
    // -2^63 and 2^64 - 1 into -1, so both must give no value. 2.0 is refused for being stored as
    // floating point, though it is whole.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        json vk;
        std::optional<std::int64_t> read;
    } cases[] = {
        {3, 3},
        {-5, -5},
        {kMax, kMax},
        {json::parse("9223372036854775808"), std::nullopt},  // 2^63
        {json::parse("18446744073709551615"), std::nullopt},
        {2.0, std::nullopt},
        {"3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = virtual_key_of(c.vk);
        if (!c.read) {
            EXPECT_FALSE(value) << c.vk.dump();
            continue;
        }
        ASSERT_TRUE(value) << c.vk.dump();
        EXPECT_EQ(std::get<std::int64_t>(*value), *c.read) << c.vk.dump();
    }
}

TEST(SimHidutil, AMatchingNumberSelectsOnlyTheKeyboardItNames) {
    // -1 converted to an unsigned 64-bit number is exactly this value, so a read that wraps would
    // wrongly select the keyboard.
    constexpr std::uint64_t kTopVendor = std::numeric_limits<std::uint64_t>::max();
    const char* caps = R"({"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":30064771129,)"
                       R"("HIDKeyboardModifierMappingDst":30064771181}]})";
    const struct {
        const char* matching;
        bool set;  // on the keyboard of vendor 2^64 - 1, product 1
    } cases[] = {
        {R"({"VendorID":18446744073709551615,"ProductID":1})", true},
        {R"({"VendorID":-1,"ProductID":1})", false},
        {R"({"VendorID":-1.0,"ProductID":1})", false},
        {R"({"VendorID":18446744073709551615,"ProductID":1.0})", false},
        {R"({"VendorID":18446744073709551615,"ProductID":1,"PrimaryUsage":6})", true},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a mapping set by one case cannot make a later one pass.
        SimProcesses processes;
        SimHidDevices devices;
        SimHidutil hidutil{devices, processes};
        devices.connect({.vendor = kTopVendor, .product = 1, .name = "Edge", .registry_id = 0});
        ProcessRequest request;
        request.path = kHidutilPath;
        request.args = {"property", "--matching", c.matching, "--set", caps};
        auto run = processes.run(request);
        // The run succeeds with status 0 even when no keyboard matches, so only the mapping
        // checked below tells whether the dictionary selected this one.
        ASSERT_TRUE(run.ok() && run.value().status == 0) << c.matching;
        EXPECT_EQ(hidutil.device_mapping(kTopVendor, 1).has_value(), c.set) << c.matching;
    }
}

}  // namespace
}  // namespace tessel_platform::sim
