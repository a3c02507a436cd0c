/*
 * Checks the tables that translate between key names, virtual key codes, HID usages and modifier
 * masks, and the parser that splits a combo text into a mask and a key name. Lookups are exact and
 * report an unknown name or number as an empty optional. Several names or usages may lead to one
 * key, but a code leads back to a single name.
 */
#include "engine/keys.h"

#include <gtest/gtest.h>

#include <set>

namespace tessel_lib::engine {
namespace {

// Aliases share a code with another name: "Help" and "Insert" are both 114, and only "Insert"
// comes back. They skip the uniqueness check, which would otherwise fail on them.
TEST(KeyNames, EveryNameMapsToItsCodeAndEachCodeBackToOneCanonicalName) {
    const std::set<std::string_view> aliases{"PrintScreen", "ScrollLock", "Pause", "Help"};
    std::set<std::uint16_t> codes;
    std::size_t canonical = 0;
    for (std::string_view name : all_key_names()) {
        std::optional<std::uint16_t> code = virtual_key_of_name(name);
        ASSERT_TRUE(code) << name;
        if (aliases.contains(name)) {
            EXPECT_NE(key_name_of_code(*code), name) << "an alias is never produced";
            continue;
        }
        ++canonical;
        EXPECT_TRUE(codes.insert(*code).second) << name << " shares its code";
        EXPECT_EQ(key_name_of_code(*code), name);
    }
    // Adding a name means raising this total, and the canonical count too unless the name is an
    // alias, which also has to be listed above.
    EXPECT_EQ(all_key_names().size(), 116u);
    EXPECT_EQ(canonical, 112u);
}

// Case and stray spaces matter: "keya" and "KeyA " find nothing.
TEST(KeyNames, LookUpsTable) {
    struct Case {
        std::string_view name;
        std::optional<std::uint16_t> code;
    } cases[] = {
        {"KeyA", 0},
        {"Fn", 63},
        {"PrintScreen", 105},
        {"ScrollLock", 107},
        {"Pause", 113},
        {"Help", 114},
        {"Insert", 114},
        {"ArrowUp", 126},
        {"keya", {}},
        {"KeyA ", {}},
        {"", {}},
        {"NumpadEnterX", {}},
        {"IntlBackslash", 10},
        {"NumpadSubtract", 78},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtual_key_of_name(c.name), c.code) << c.name;
}

TEST(KeyNames, CodesAndUsagesTable) {
    struct CodeCase {
        std::uint16_t code;
        std::optional<std::string_view> name;
    } codes[] = {{63, "Fn"}, {105, "F13"}, {107, "F14"}, {113, "F15"}, {114, "Insert"},
                 {52, {}},   {66, {}},     {127, {}},    {0xFFFF, {}}, {57, "CapsLock"}};
    for (const CodeCase& c : codes)
        EXPECT_EQ(key_name_of_code(c.code), c.name) << c.code;

    // Different usages may share a name: 49 and 50 are both Backslash, 70 and 104 both F13. The
    // gaps and the values just outside the ranges, such as 223 and 232, give nothing.
    struct UsageCase {
        std::uint32_t usage;
        std::optional<std::string_view> name;
    } usages[] = {
        {4, "KeyA"},      {49, "Backslash"}, {50, "Backslash"}, {70, "F13"},     {104, "F13"},
        {71, "F14"},      {105, "F14"},      {72, "F15"},       {106, "F15"},    {231, "MetaRight"},
        {57, "CapsLock"}, {109, "F18"},      {0, {}},           {3, {}},         {102, {}},
        {112, {}},        {223, {}},         {232, {}},         {0xFFFFFFFF, {}}};
    for (const UsageCase& c : usages)
        EXPECT_EQ(hid_usage_name(c.usage), c.name) << c.usage;
    for (std::uint32_t usage = 0; usage < 300; ++usage) {
        EXPECT_NE(hid_usage_name(usage), std::optional<std::string_view>("Fn"));
    }
}

// Masks are combined by OR, so a repeated "ctrl" stays 0x40000; adding would give 0x80000, which
// is alt. Unknown names add nothing.
TEST(ModifierNames, MaskTable) {
    struct Case {
        std::vector<std::string> names;
        std::uint64_t mask;
    } cases[] = {
        {{}, 0},
        {{"shift"}, 0x20000},
        {{"ctrl", "ctrl"}, 0x40000},
        {{"alt", "cmd"}, 0x180000},
        {{"Cmd", "fn", " cmd", "cmd "}, 0},
        {{"shift", "ctrl", "alt", "cmd"}, 0x1e0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modifier_mask(c.names), c.mask);
}

// The last part is the key, and the parts before it are modifiers, of which empty or unknown ones
// are ignored. A text that ends in "+" is not split: "cmd+" becomes the key name as a whole, with
// mask 0. The key name is not checked here, so callers must look it up.
TEST(Combos, ParseTable) {
    struct Case {
        std::string_view text;
        Combo combo;
    } cases[] = {
        {"KeyA", {0, "KeyA"}},
        {"cmd+shift+KeyZ", {0x120000, "KeyZ"}},
        {"ctrl+alt+Delete", {0xc0000, "Delete"}},
        {"Cmd+KeyA", {0, "KeyA"}},
        {"cmd+fn+KeyA", {0x100000, "KeyA"}},
        {"cmd+", {0, "cmd+"}},
        {"+KeyA", {0, "KeyA"}},
        {"ctrl++KeyA", {0x40000, "KeyA"}},
        {"", {0, ""}},
        {"+", {0, "+"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_combo(c.text), c.combo) << c.text;
}

}  // namespace
}  // namespace tessel_lib::engine
