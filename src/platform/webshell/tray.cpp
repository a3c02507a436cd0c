/*
 * Holds one tray icon and its menu in memory and carries a pick of a menu item to the program's
 * handler. Setters change the stored icon and items in place and readers return copies, so no
 * reference to state guarded by mutex_ leaves the class. A pick is checked under the lock, but its
 * handler is posted to the main thread and runs without the lock, so it may call back into the
 * tray. The icon must be created before the setters or choose can succeed; the handler may be set
 * before or after that.
 */
#include "platform/webshell/tray.h"

#include <set>

#include <fmt/format.h>

namespace tessel_platform::webshell {

Tray::Tray(MainThread& main_thread) : main_thread_(main_thread) {}

// The whole menu is checked before anything is stored, so a failed call leaves the tray as it was.
Result<void> Tray::create(TrayIcon icon, std::vector<TrayMenuItem> menu) {
    std::set<std::string> ids;
    for (const auto& item : menu) {
        // Separators are never looked up, so several of them may share the empty id.
        if (item.separator) continue;
        if (item.id.empty()) return error("a tray menu item needs an id");
        if (!ids.insert(item.id).second)
            return error(fmt::format("tray menu item id \"{}\" is used twice", item.id));
    }
    std::lock_guard lock(mutex_);
    // Tested under the same lock as the store, so of two concurrent calls only one can succeed.
    if (icon_) return error(fmt::format("the tray icon \"{}\" already exists", icon_->id));
    icon_ = std::move(icon);
    menu_ = std::move(menu);
    return {};
}

bool Tray::exists() const {
    std::lock_guard lock(mutex_);
    return icon_.has_value();
}

void Tray::on_menu_event(TrayMenuHandler handler) {
    std::lock_guard lock(mutex_);
    // Replaces the pointer, not the function behind it: a pick already posted still runs the
    // handler it was posted with.
    handler_ = std::make_shared<TrayMenuHandler>(std::move(handler));
}

// The caller must hold mutex_ and use the pointer only while it does, since it points into menu_.
TrayMenuItem* Tray::find(std::string_view id) {
    for (auto& item : menu_)
        if (!item.separator && item.id == id) return &item;
    return nullptr;
}

Result<void> Tray::set_item_text(std::string_view id, std::string text) {
    std::lock_guard lock(mutex_);
    TrayMenuItem* item = find(id);
    if (!item) return error(fmt::format("no tray menu item \"{}\"", id));
    item->text = std::move(text);
    return {};
}

Result<void> Tray::set_item_enabled(std::string_view id, bool enabled) {
    std::lock_guard lock(mutex_);
    TrayMenuItem* item = find(id);
    if (!item) return error(fmt::format("no tray menu item \"{}\"", id));
    item->enabled = enabled;
    return {};
}

Result<void> Tray::set_item_checked(std::string_view id, bool checked) {
    std::lock_guard lock(mutex_);
    TrayMenuItem* item = find(id);
    if (!item) return error(fmt::format("no tray menu item \"{}\"", id));
    // Gives the optional a value, so a plain item becomes a check-mark item even when checked is
    // false.
    item->checked = checked;
    return {};
}

#define TESSEL_TRAY_SETTER(name, type, member)             \
    Result<void> Tray::name(type value) {                  \
        std::lock_guard lock(mutex_);                      \
        if (!icon_) return error("there is no tray icon"); \
        icon_->member = std::move(value);                  \
        return {};                                         \
    }

TESSEL_TRAY_SETTER(set_tooltip, std::string, tooltip)
TESSEL_TRAY_SETTER(set_title, std::string, title)
TESSEL_TRAY_SETTER(set_icon, std::vector<std::uint8_t>, png)
TESSEL_TRAY_SETTER(set_icon_as_template, bool, icon_is_template)
TESSEL_TRAY_SETTER(set_visible, bool, visible)
#undef TESSEL_TRAY_SETTER

std::vector<TrayMenuItem> Tray::menu() const {
    std::lock_guard lock(mutex_);
    return menu_;
}

std::optional<TrayMenuItem> Tray::item(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : menu_)
        if (!item.separator && item.id == id) return item;
    return std::nullopt;
}

std::optional<TrayIcon> Tray::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

// Success means the handler was posted, not that it has run. A check mark is not toggled here; the
// handler has to do that with set_item_checked.
Result<void> Tray::choose(std::string_view id) {
    std::shared_ptr<TrayMenuHandler> handler;
    {
        std::lock_guard lock(mutex_);
        if (!icon_ || !icon_->visible) return error("there is no visible tray icon");
        TrayMenuItem* item = find(id);
        if (!item) return error(fmt::format("no tray menu item \"{}\"", id));
        if (!item->enabled) return error(fmt::format("tray menu item \"{}\" is disabled", id));
        handler = handler_;
    }
    // Without a handler a valid pick still succeeds.
    if (!handler) return {};
    // The id is copied into the task because the caller's view may be gone when it runs.
    if (!main_thread_.post([handler, id = std::string(id)] { (*handler)(id); }))
        return error("the event loop has ended");
    return {};
}

std::string Tray::describe() const {
    std::lock_guard lock(mutex_);
    if (!icon_) return "tray: none\n";
    std::string out =
        fmt::format("tray {}: tooltip \"{}\"{}{}{}\n", icon_->id, icon_->tooltip,
                    icon_->title.empty() ? "" : fmt::format(" title \"{}\"", icon_->title),
                    icon_->icon_is_template ? " template" : "", icon_->visible ? "" : " hidden");
    for (const auto& item : menu_) {
        if (item.separator) {
            out += "  ----\n";
            continue;
        }
        // Three cases: no mark for a plain item, "[x] " when checked, "[ ] " when unchecked.
        std::string mark = item.checked ? (*item.checked ? "[x] " : "[ ] ") : "";
        out +=
            fmt::format("  {}{} ({}){}\n", mark, item.text, item.id, item.enabled ? "" : " (off)");
    }
    return out;
}

}  // namespace tessel_platform::webshell
