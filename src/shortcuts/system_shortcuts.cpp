/*
 * Merges a fixed table of system shortcuts with the user's own hot key preferences. The
 * preferences arrive as JSON from a shell pipeline, are parsed into a map from hot key number to
 * state and keys, and are then laid over the table row by row. Whatever cannot be read simply
 * leaves no override, so the table's values stand. A last group of shortcuts that preferences do
 * not change is appended after the others.
 */
#include "shortcuts/system_shortcuts.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/json_number.h"
#include "shortcuts/key_labels.h"

namespace tessel_lib::shortcuts {

namespace {

using nlohmann::json;

// One table row: `keys` and `on` are the defaults shown when the preferences have no entry for
// `id`.
struct SystemHotKey {
    std::string_view group;
    std::string_view title;
    std::string_view keys;
    std::uint32_t id;
    bool on;
};

// Groups appear in the order in which their names first occur here, and items in row order, so
// moving a row can change what is shown first.
constexpr SystemHotKey kSystemHotKeys[] = {
    {"截图", "把整个屏幕存成图片", "⇧ ⌘ 3", 28, true},
    {"截图", "把整个屏幕拷贝到剪贴板", "⌃ ⇧ ⌘ 3", 29, true},
    {"截图", "把所选区域存成图片", "⇧ ⌘ 4", 30, true},
    {"截图", "把所选区域拷贝到剪贴板", "⌃ ⇧ ⌘ 4", 31, true},
    {"截图", "截图和录屏选项", "⇧ ⌘ 5", 184, true},
    {"输入法", "选择上一个输入法", "⌃ 空格", 60, true},
    {"输入法", "选择下一个输入法", "⌃ ⌥ 空格", 61, true},
    {"聚焦搜索", "显示聚焦搜索", "⌘ 空格", 64, true},
    {"聚焦搜索", "显示访达搜索窗口", "⌥ ⌘ 空格", 65, true},
    {"调度中心", "调度中心（看所有窗口）", "⌃ ↑", 32, true},
    {"调度中心", "当前软件的所有窗口", "⌃ ↓", 33, true},
    {"调度中心", "显示桌面", "F11", 36, true},
    {"调度中心", "向左移动一个桌面", "⌃ ←", 79, true},
    {"调度中心", "向右移动一个桌面", "⌃ →", 81, true},
    {"调度中心", "切换到桌面 1", "⌃ 1", 118, false},
    {"程序坞和菜单栏", "显示或隐藏程序坞", "⌥ ⌘ D", 52, true},
    {"程序坞和菜单栏", "把焦点移到菜单栏", "⌃ F2", 7, true},
    {"程序坞和菜单栏", "把焦点移到程序坞", "⌃ F3", 8, true},
    {"窗口", "切换到同一软件的下一个窗口", "⌘ `", 27, true},
    {"窗口", "把焦点移到下一个窗口", "⌃ F4", 9, true},
    {"辅助功能", "打开或关闭旁白（VoiceOver）", "⌘ F5", 59, true},
    {"辅助功能", "显示辅助功能控制", "⌥ ⌘ F5", 162, true},
    {"辅助功能", "打开或关闭缩放", "⌥ ⌘ 8", 15, false},
    {"辅助功能", "反转颜色", "⌃ ⌥ ⌘ 8", 21, false},
    {"帮助", "显示帮助菜单", "⇧ ⌘ /", 98, true},
};

struct CommonShortcut {
    std::string_view title;
    std::string_view keys;
};

constexpr std::string_view kCommonGroup = "每个软件里都一样的";
constexpr CommonShortcut kCommonShortcuts[] = {
    {"切换到下一个软件", "⌘ ⇥"},
    {"切换到上一个软件", "⇧ ⌘ ⇥"},
    {"强制退出软件…", "⌥ ⌘ ⎋"},
    {"锁定屏幕", "⌃ ⌘ Q"},
    {"退出登录…", "⇧ ⌘ Q"},
    {"退出当前软件", "⌘ Q"},
    {"隐藏当前软件", "⌘ H"},
    {"隐藏其他软件", "⌥ ⌘ H"},
    {"关闭当前窗口", "⌘ W"},
    {"最小化当前窗口", "⌘ M"},
    {"打开当前软件的设置", "⌘ ,"},
    {"进入或退出全屏", "⌃ ⌘ F"},
    {"表情与符号", "⌃ ⌘ 空格"},
    {"拷贝", "⌘ C"},
    {"粘贴", "⌘ V"},
    {"剪切", "⌘ X"},
    {"撤销", "⌘ Z"},
    {"重做", "⇧ ⌘ Z"},
    {"全选", "⌘ A"},
};

std::optional<std::uint32_t> hot_key_id(std::string_view key) {
    // from_chars takes no plus sign, so one is removed: "+64" gives 64. A minus sign, trailing
    // text or a number past 32 bits gives none.
    if (key.starts_with('+')) key.remove_prefix(1);
    std::uint32_t id = 0;
    auto [end, failed] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (failed != std::errc() || end != key.data() + key.size() || key.empty()) return std::nullopt;
    return id;
}

// An integer within the signed 64-bit range (a floating-point number is not one).
std::optional<std::int64_t> whole(const json& value) {
    return tessel_platform::lossless_int64(value, tessel_platform::FloatNumbers::Refused);
}

bool enabled_of(const json& entry) {
    auto it = entry.find("enabled");
    // An entry without a usable "enabled" counts as off, even where the table's default is on.
    // This also covers an entry that is not an object, because find then gives end().
    if (it == entry.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (auto n = whole(*it)) return *n != 0;
    return false;
}

std::optional<std::string> keys_of(const json& entry) {
    const json* parameters = nullptr;
    if (auto value = entry.find("value"); value != entry.end() && value->is_object())
        if (auto p = value->find("parameters"); p != value->end() && p->is_array())
            parameters = &*p;
    // The three numbers are read by position: a character, a key code and the modifiers. All three
    // must be whole numbers, or the row keeps the table's keys.
    if (!parameters || parameters->size() < 3) return std::nullopt;
    auto c = whole((*parameters)[0]);
    auto k = whole((*parameters)[1]);
    auto m = whole((*parameters)[2]);
    if (!c || !k || !m) return std::nullopt;
    // The key code is tried first; the character is only the fallback for a code without a label.
    auto label = key_code_label(*k);
    if (!label) label = hotkey_char_label(*c);
    if (!label) return std::nullopt;
    return hotkey_keys_text(*m, *label);
}

// Finds the group by name or appends an empty one. The reference points into the vector, so it
// holds only until another group is added.
ShortcutGroup& group_named(ShortcutGroups& groups, std::string_view name) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const ShortcutGroup& g) { return g.name == name; });
    if (it != groups.end()) return *it;
    return groups.emplace_back(ShortcutGroup{std::string(name), {}});
}

}  // namespace

SymbolicHotKeys parse_symbolic_hot_keys(std::string_view json_text) {
    SymbolicHotKeys hot_keys;
    // With exceptions off, bad JSON gives a discarded value, which is not an object, and so ends
    // in the empty map below.
    json domain = json::parse(json_text, nullptr, false);
    if (!domain.is_object()) return hot_keys;
    auto entries = domain.find("AppleSymbolicHotKeys");
    if (entries == domain.end() || !entries->is_object()) return hot_keys;
    for (const auto& [key, entry] : entries->items()) {
        auto id = hot_key_id(key);
        if (!id) continue;
        hot_keys[*id] = {enabled_of(entry), keys_of(entry)};
    }
    return hot_keys;
}

ShortcutGroups system_shortcut_groups(const SymbolicHotKeys& hot_keys) {
    ShortcutGroups groups;
    for (const SystemHotKey& row : kSystemHotKeys) {
        ShortcutItem item{std::string(row.title), std::string(row.keys), row.on};
        // The state always comes from the entry, the keys only when it has some. An entry for 64
        // that is off and has no parameters gives an item that is off and still shows "⌘ 空格".
        if (auto set = hot_keys.find(row.id); set != hot_keys.end()) {
            item.on = set->second.enabled;
            if (set->second.keys) item.keys = *set->second.keys;
        }
        group_named(groups, row.group).items.push_back(std::move(item));
    }
    // Taken after the table's loop, since adding groups could move the vector's elements; nothing
    // adds a group while this reference is in use.
    ShortcutGroup& common = group_named(groups, kCommonGroup);
    for (const CommonShortcut& row : kCommonShortcuts)
        common.items.push_back({std::string(row.title), std::string(row.keys), true});
    return groups;
}

ShortcutGroups system_shortcuts(tessel_platform::ProcessRunner& processes) {
    auto ran = processes.run(
        {std::string(kShPath), {"-c", std::string(kSymbolicHotKeysExport)}, std::nullopt, {}});
    return system_shortcut_groups(ran ? parse_symbolic_hot_keys(ran->out) : SymbolicHotKeys{});
}

}  // namespace tessel_lib::shortcuts
