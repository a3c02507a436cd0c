// The user-interface tree of one simulated application as Accessibility shows it: numbered
// nodes with their attributes, node 0 being the application. Menu bars are written in a short
// JSON form (seed files, tests) and turned into the nodes a real menu bar has:
//
//   [{"title": "Apple", "items": [...]},            the menu bar's items, Apple menu first
//    {"title": "File", "items": [
//       {"title": "New Window", "char": "n", "mods": 0},   AXMenuItemCmdChar / CmdModifiers
//       {"title": "Reload", "glyph": 11},                   AXMenuItemCmdGlyph
//       {"title": "Full Screen", "vk": 3, "mods": 4},       AXMenuItemCmdVirtualKey
//       {"title": ""},                                       a separator
//       {"title": "Open Recent", "items": [...]}]}]         a submenu
//
// A menu bar item holds one untitled AXMenu whose children are the items; an item with a
// submenu holds one untitled AXMenu the same way. `"singleReads": true` on a menu or an item
// makes that element (and the menu it holds) refuse messages that ask for several attributes
// at once, as some applications' elements do.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/accessibility.h"
#include "platform/result.h"

namespace tessel_platform::sim {

struct AxNode {
    std::map<std::string, AxValue, std::less<>> attributes;  // AXChildren is kept apart
    std::vector<std::uint32_t> children;
    bool single_reads = false;  // refuses multiple-attribute messages
};

struct AxTree {
    std::vector<AxNode> nodes;  // nodes[0]: the application element
    std::size_t menu_items() const;
};

// The tree of an application whose menu bar is `menus` (the form above).
Result<AxTree> menu_bar_tree(const nlohmann::json& menus);

}  // namespace tessel_platform::sim
