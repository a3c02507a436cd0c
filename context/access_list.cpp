/*
 * Turns capabilities into sets of operations and answers whether a window may call one of them.
 * The constructor expands each permission string once, so a later check is only set lookups. Each
 * kept capability gets its own record pairing windows with operations; the flat union beside these
 * records drops the window labels, so access decisions go by the pairs. What no capability grants
 * is refused.
 */
#include "context/access_list.h"

#include <algorithm>

namespace tessel_context {

namespace {

using Sets = std::vector<std::pair<std::string, std::vector<std::string>>>;

constexpr std::string_view kCoreDefault = "core:default";
constexpr std::string_view kDefault = ":default";
constexpr std::string_view kAllow = ":allow-";

}  // namespace

// Built on the first call and shared from then on; the reference stays valid until the program
// exits. An operation missing here, such as start_dragging in the window group, needs an allow
// permission of its own.
const Sets& core_default_sets() {
    static const Sets sets = {
        {"window",
         {"list",
          "scale_factor",
          "inner_position",
          "outer_position",
          "inner_size",
          "outer_size",
          "is_fullscreen",
          "is_minimized",
          "is_maximized",
          "is_focused",
          "is_decorated",
          "is_resizable",
          "is_maximizable",
          "is_minimizable",
          "is_closable",
          "is_visible",
          "is_enabled",
          "is_always_on_top",
          "title",
          "theme",
          "current_monitor",
          "primary_monitor",
          "monitor_at_point",
          "all_monitors",
          "cursor_position",
          "activity_name",
          "scene_name",
          "toggle_maximize"}},
        {"webview", {"list", "position", "size", "toggle_devtools"}},
        {"event", {"listen", "unlisten", "emit_all", "emit_to"}},
        {"app",
         {"name", "version", "identifier", "bundle_type", "shell_version",
          "supports_multiple_windows", "register_listener", "remove_listener"}},
        {"image", {"from_rgba", "from_bytes", "from_file", "rgba", "size"}},
        {"menu",
         {"make",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "make_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "set_as_app_window_menu",
          "set_as_app_help_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "is_checked",
          "set_checked",
          "set_icon"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"make", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir", "set_icon_as_template", "set_icon_with_template",
          "set_show_menu_on_left_click"}},
    };
    return sets;
}

// capabilities_ keeps the whole input, including entries the loop skips, which add nothing to
// resolved_ or granted_.
AccessList::AccessList(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {
    for (const auto& cap : capabilities_) {
        // A grant that reached remote pages would need a check of its own; none exists here.
        if (!cap.local_pages_only) continue;
        Resolved r;
        // A group name that matches no table entry adds nothing and raises no error.
        auto add_set = [&](std::string_view group) {
            for (const auto& [name, ops] : core_default_sets())
                if (name == group)
                    for (const auto& op : ops)
                        r.operations.insert(name + ":" + op);
        };
        r.windows.insert(cap.windows.begin(), cap.windows.end());
        for (const auto& p : cap.permissions) {
            std::string_view perm = p;
            // Tested first because "core:default" also ends in ":default"; the next branch would
            // look for a group called "core", find none and grant nothing.
            if (perm == kCoreDefault) {
                for (const auto& [name, _] : core_default_sets())
                    add_set(name);
            } else if (perm.ends_with(kDefault)) {
                add_set(perm.substr(0, perm.size() - kDefault.size()));
            } else if (auto at = perm.find(kAllow); at != std::string_view::npos) {
                // "window:allow-start_dragging" splits at index 6 and is stored as
                // "window:start_dragging". The operation is not checked against the table, and a
                // permission of any other form is ignored.
                r.operations.insert(std::string(perm.substr(0, at)) + ":" +
                                    std::string(perm.substr(at + kAllow.size())));
            }
        }
        // Copied into the union before the move below takes the set out of r.
        granted_.insert(r.operations.begin(), r.operations.end());
        resolved_.push_back(std::move(r));
    }
}

bool AccessList::allows(std::string_view label, std::string_view operation, bool own_page) const {
    if (!own_page) return false;
    // One capability must hold both label and operation: if one grants "x:y" to "main" and another
    // covers just "cheat", "cheat" is refused "x:y".
    return std::any_of(resolved_.begin(), resolved_.end(), [&](const Resolved& r) {
        return r.windows.contains(label) && r.operations.contains(operation);
    });
}

AccessList app_access_list() {
    return AccessList({Capability{
        "default",
        {"main", "cheat"},
        true,
        {"core:default", "window:allow-start_dragging"},
    }});
}

}  // namespace tessel_context
