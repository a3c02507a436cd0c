// The system's shortcut list: the table, the preferences laid over it, and the tools that
// read them on the simulated machine.
#include <gtest/gtest.h>

#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_shell.h"
#include "shortcuts/system_shortcuts.h"

namespace tessel_lib::shortcuts {
namespace {

// Gives the first item with this title in any group, or nullptr. The pointer leads into `groups`,
// so it holds only while that object lives unchanged.
const ShortcutItem* item_titled(const ShortcutGroups& groups, std::string_view title) {
    for (const auto& g : groups)
        for (const auto& i : g.items)
            if (i.title == title) return &i;
    return nullptr;
}

// Empty text, text that isn't JSON, an object without the key and a key of the wrong type all have
// to end in the same untouched table.
TEST(SystemShortcuts, DefaultsWithoutPreferences) {
    for (std::string_view text : {"", "not json", "{}", R"({"AppleSymbolicHotKeys": 3})"}) {
        auto groups = system_shortcut_groups(parse_symbolic_hot_keys(text));
        std::vector<std::string> names;
        std::size_t items = 0;
        for (const auto& g : groups) {
            names.push_back(g.name);
            items += g.items.size();
        }
        EXPECT_EQ(names, (std::vector<std::string>{"截图", "输入法", "聚焦搜索", "调度中心",
                                                   "程序坞和菜单栏", "窗口", "辅助功能", "帮助",
                                                   "每个软件里都一样的"}));
        EXPECT_EQ(items, 44u);
        // The table carries its own on and off states: this item is off by default, while 全选 is
        // on.
        EXPECT_EQ(*item_titled(groups, "切换到桌面 1"),
                  (ShortcutItem{"切换到桌面 1", "⌃ 1", false}));
        EXPECT_EQ(*item_titled(groups, "全选"), (ShortcutItem{"全选", "⌘ A", true}));
    }
}

// Each entry bends one rule. 36 has no usable character (65535), so key code 122 gives F1. In 31
// neither 65535 nor code 0 has a label, so the 4 comes from the table. In 28 the modifiers are not
// a whole number, and its keys read ⇧ ⌘ 3. "+118" is read as 118 and turns on 切换到桌面 1, which is
// off by default, while "x65" is no number and changes nothing.
TEST(SystemShortcuts, PreferencesOverTheTable) {
    auto groups = system_shortcut_groups(parse_symbolic_hot_keys(R"({"AppleSymbolicHotKeys": {
        "64": {"enabled": false, "value": {"parameters": [32, 49, 1048576]}},
        "60": {"value": {"parameters": [32, 49, 262144]}},
        "36": {"enabled": 1, "value": {"parameters": [65535, 122, 8388608]}},
        "32": {"enabled": true, "value": {"parameters": [65535, 126, 8650752]}},
        "30": {"enabled": true, "value": {"parameters": [97, 0, 1441792]}},
        "31": {"enabled": true, "value": {"parameters": [65535, 0, 1441792]}},
        "28": {"enabled": 18446744073709551615, "value": {"parameters": [51, 20, 1.5]}},
        "+118": {"enabled": true},
        "x65": {"enabled": false},
        "4294967296": {"enabled": false}}})"));
    // The titles inside the items stay empty because only keys and on are compared; the title to
    // look up is the first of each pair.
    const std::pair<std::string_view, ShortcutItem> expected[] = {
        {"显示聚焦搜索", {"", "⌘ 空格", false}},
        {"选择上一个输入法", {"", "⌃ 空格", false}},
        {"显示桌面", {"", "F1", true}},
        {"调度中心（看所有窗口）", {"", "⌃ ↑", true}},
        {"把所选区域存成图片", {"", "⌃ ⇧ ⌘ A", true}},
        {"把所选区域拷贝到剪贴板", {"", "⌃ ⇧ ⌘ 4", true}},
        {"把整个屏幕存成图片", {"", "⇧ ⌘ 3", false}},
        {"切换到桌面 1", {"", "⌃ 1", true}},
        {"显示访达搜索窗口", {"", "⌥ ⌘ 空格", true}},
    };
    for (const auto& [title, want] : expected) {
        const ShortcutItem* got = item_titled(groups, title);
        ASSERT_NE(got, nullptr) << title;
        EXPECT_EQ(got->keys, want.keys) << title;
        EXPECT_EQ(got->on, want.on) << title;
    }
}

// The preference must come back through a simulated /bin/sh, so the shell is set up on the same
// processes object before the list is read. The recorded calls then show that the first command
// run was the export itself.
TEST(SystemShortcuts, ReadThroughTheShellPipeline) {
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimPreferences preferences(processes);
    tessel_platform::sim::SimShell shell(processes);
    preferences.set("com.apple.symbolichotkeys", "AppleSymbolicHotKeys",
                    {{"64", {{"enabled", false}, {"value", {{"parameters", {32, 49, 1048576}}}}}}});
    auto groups = system_shortcuts(processes);
    EXPECT_EQ(*item_titled(groups, "显示聚焦搜索"),
              (ShortcutItem{"显示聚焦搜索", "⌘ 空格", false}));
    auto calls = processes.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().path, "/bin/sh");
    EXPECT_EQ(calls.front().args,
              (std::vector<std::string>{"-c", std::string(kSymbolicHotKeysExport)}));

    tessel_platform::sim::SimProcesses bare;  // no sh at all: the defaults
    // A failed read gives the same groups as an empty set of preferences, so callers get the full
    // table rather than an empty list.
    EXPECT_EQ(system_shortcuts(bare), system_shortcut_groups({}));
}

}  // namespace
}  // namespace tessel_lib::shortcuts
