// The system's own shortcuts: a fixed selection of symbolic hot keys, each with the keys and
// the on/off state the user's preferences give it, then the shortcuts every application shares.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "shortcuts/records.h"

namespace tessel_lib::shortcuts {

inline constexpr std::string_view kShPath = "/bin/sh";
inline constexpr std::string_view kSymbolicHotKeysExport =
    "/usr/bin/defaults export com.apple.symbolichotkeys - | /usr/bin/plutil -convert json -o - -";

struct SymbolicHotKey {
    bool enabled = false;
    std::optional<std::string> keys;
};
using SymbolicHotKeys = std::map<std::uint32_t, SymbolicHotKey>;

// The hot keys of the preferences domain's JSON text; empty when it cannot be read.
SymbolicHotKeys parse_symbolic_hot_keys(std::string_view json_text);
// The 9 groups: the system's table with `hot_keys` laid over it, then the common group.
ShortcutGroups system_shortcut_groups(const SymbolicHotKeys& hot_keys);
// system_shortcuts: reads the preferences through the system tools; never fails.
ShortcutGroups system_shortcuts(tessel_platform::ProcessRunner& processes);

}  // namespace tessel_lib::shortcuts
