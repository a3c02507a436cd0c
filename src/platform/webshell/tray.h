// The status-bar icon with its menu, as a model: the program fills it, a test (or the stdin
// driver) reads it and picks items as a person would. Safe from any thread; the menu handler
// runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/shell.h"

namespace tessel_platform::webshell {

struct TrayMenuItem {
    std::string id;  // what the menu handler receives; empty for a separator
    std::string text;
    bool enabled = true;
    bool separator = false;
    std::optional<bool> checked;  // a check-mark item when set
    bool operator==(const TrayMenuItem&) const = default;

    static TrayMenuItem item(std::string id, std::string text, bool enabled = true) {
        return TrayMenuItem{std::move(id), std::move(text), enabled, false, std::nullopt};
    }
    static TrayMenuItem separator_item() { return TrayMenuItem{"", "", true, true, std::nullopt}; }
};

struct TrayIcon {
    std::string id = "main";
    std::vector<std::uint8_t> png;  // the image as PNG bytes
    bool icon_is_template = false;  // tinted by the system for light and dark menu bars
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = true;
    bool operator==(const TrayIcon&) const = default;
};

using TrayMenuHandler = std::function<void(const std::string& item_id)>;

class Tray {
  public:
    explicit Tray(MainThread& main_thread);

    // Builds the icon with its menu (once; a second call fails). Item ids must be unique.
    Result<void> create(TrayIcon icon, std::vector<TrayMenuItem> menu);
    bool exists() const;
    void on_menu_event(TrayMenuHandler handler);

    Result<void> set_item_text(std::string_view id, std::string text);
    Result<void> set_item_enabled(std::string_view id, bool enabled);
    Result<void> set_item_checked(std::string_view id, bool checked);
    Result<void> set_tooltip(std::string tooltip);
    Result<void> set_title(std::string title);
    Result<void> set_icon(std::vector<std::uint8_t> png);
    Result<void> set_icon_as_template(bool on);
    Result<void> set_visible(bool visible);

    std::vector<TrayMenuItem> menu() const;
    std::optional<TrayMenuItem> item(std::string_view id) const;
    std::optional<TrayIcon> icon() const;

    // A person picks a menu item: the handler gets its id on the main thread. Separators,
    // disabled and unknown items do nothing and fail.
    Result<void> choose(std::string_view id);

    // The icon and its menu as text, one item a line ("[x]" checked, "(off)" disabled).
    std::string describe() const;

  private:
    TrayMenuItem* find(std::string_view id);

    MainThread& main_thread_;
    mutable std::mutex mutex_;
    std::optional<TrayIcon> icon_;
    std::vector<TrayMenuItem> menu_;
    std::shared_ptr<TrayMenuHandler> handler_;
};

}  // namespace tessel_platform::webshell
