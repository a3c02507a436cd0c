// What the shortcut readers give: running applications and groups of shortcuts. The shell
// writes them to JSON (lib/records.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel_lib::shortcuts {

struct RunningApp {
    std::string bundle;
    std::string name;
    std::int32_t pid = 0;
    std::string icon;
    bool operator==(const RunningApp&) const = default;
};

struct ShortcutItem {
    std::string title;
    std::string keys;
    bool on = false;
    bool operator==(const ShortcutItem&) const = default;
};

struct ShortcutGroup {
    std::string name;
    std::vector<ShortcutItem> items;
    bool operator==(const ShortcutGroup&) const = default;
};

using ShortcutGroups = std::vector<ShortcutGroup>;

}  // namespace tessel_lib::shortcuts
