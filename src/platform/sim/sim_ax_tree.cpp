/*
 * Turns the short JSON form of a menu bar into a flat vector of nodes that refer to one another by
 * index. Building starts with the application and its bar, then descends through bar items,
 * submenus and items; a node is added before its children, and its index goes back to the parent,
 * which links it. A menu, item or list of the wrong JSON type ends the whole build with an error,
 * while a "char" that is not a text is left out.
 */
#include "platform/sim/sim_ax_tree.h"

#include <fmt/format.h>

#include "platform/json_number.h"
#include "platform/sim/seed_value.h"

namespace tessel_platform::sim {

namespace {

using nlohmann::json;

class TreeBuilder {
  public:
    Result<AxTree> build(const json& menus) {
        if (!menus.is_array()) return error("menus: not a list");
        std::uint32_t app = add("AXApplication", "");
        std::uint32_t bar = add("AXMenuBar", "");
        // The bar hangs on the application as an attribute; the application's own child list stays
        // empty.
        tree_.nodes[app].attributes["AXMenuBar"] = AxElement{0, bar};
        for (const json& menu : menus) {
            auto item = bar_item(menu);
            if (!item) return error(item.error());
            tree_.nodes[bar].children.push_back(*item);
        }
        // The tree is moved out, so a builder serves for one build.
        return std::move(tree_);
    }

  private:
    std::uint32_t add(const char* role, const std::string& title) {
        AxNode node;
        node.attributes["AXRole"] = std::string(role);
        node.attributes["AXTitle"] = title;
        tree_.nodes.push_back(std::move(node));
        // Callers get an index because push_back may move the nodes: a reference to one does not
        // outlive the next add.
        return static_cast<std::uint32_t>(tree_.nodes.size() - 1);
    }

    Result<std::uint32_t> bar_item(const json& menu) {
        if (!menu.is_object()) return error("menus: a menu is not an object");
        std::uint32_t id = add("AXMenuBarItem", seed_value(menu, "title", std::string()));
        auto sub = submenu(menu.value("items", json::array()));
        if (!sub) return error(sub.error());
        tree_.nodes[id].children.push_back(*sub);
        single_reads(menu, {id, *sub});
        return id;
    }

    Result<std::uint32_t> submenu(const json& items) {
        if (!items.is_array()) return error("menus: items is not a list");
        std::uint32_t id = add("AXMenu", "");
        for (const json& entry : items) {
            auto item = menu_item(entry);
            if (!item) return error(item.error());
            tree_.nodes[id].children.push_back(*item);
        }
        return id;
    }

    Result<std::uint32_t> menu_item(const json& entry) {
        if (!entry.is_object()) return error("menus: an item is not an object");
        std::uint32_t id = add("AXMenuItem", seed_value(entry, "title", std::string()));
        // Good until the next add. The submenu call below may move the nodes, so the code after it
        // goes through tree_.nodes[id] again.
        auto& attributes = tree_.nodes[id].attributes;
        auto number = [&](const char* key, const char* attribute) {
            auto it = entry.find(key);
            if (it == entry.end()) return;
            if (auto value = lossless_int64(*it, FloatNumbers::Refused))
                attributes[attribute] = *value;
        };
        if (auto it = entry.find("char"); it != entry.end() && it->is_string())
            attributes["AXMenuItemCmdChar"] = it->get<std::string>();
        number("glyph", "AXMenuItemCmdGlyph");
        number("vk", "AXMenuItemCmdVirtualKey");
        number("mods", "AXMenuItemCmdModifiers");
        // An empty "items" list still gives the item an AXMenu, one without children; a missing
        // key gives none.
        if (auto it = entry.find("items"); it != entry.end()) {
            auto sub = submenu(*it);
            if (!sub) return error(sub.error());
            tree_.nodes[id].children.push_back(*sub);
        }
        // An item without a submenu passes its own id twice, which sets the same flag again.
        single_reads(entry,
                     {id, tree_.nodes[id].children.empty() ? id : tree_.nodes[id].children[0]});
        return id;
    }

    void single_reads(const json& entry, std::initializer_list<std::uint32_t> ids) {
        if (!seed_value(entry, "singleReads", false)) return;
        for (std::uint32_t id : ids)
            tree_.nodes[id].single_reads = true;
    }

    AxTree tree_;
};

}  // namespace

std::size_t AxTree::menu_items() const {
    std::size_t n = 0;
    for (const AxNode& node : nodes) {
        auto role = node.attributes.find("AXRole");
        // Separators and items that hold a submenu count too, menu bar items do not: a File menu
        // with "New Window" and an "Open Recent" holding one item makes 3.
        if (role != node.attributes.end() && std::get<std::string>(role->second) == "AXMenuItem")
            ++n;
    }
    return n;
}

Result<AxTree> menu_bar_tree(const json& menus) {
    return TreeBuilder().build(menus);
}

}  // namespace tessel_platform::sim
