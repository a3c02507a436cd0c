/*
 * Builds the status-bar menu and keeps two of its texts in step with the settings. build() marks
 * the items as ready, fills in both texts and creates the icon. refresh_tray_status() later sets
 * the same two texts by item id, and does nothing until that mark is set, so it may be called
 * before build().
 */
#include "lib/tray.h"

#include "lib/tray_texts.h"

namespace tessel_lib {

using tessel_platform::webshell::TrayIcon;
using tessel_platform::webshell::TrayMenuItem;

TrayMenu::TrayMenu(tessel_platform::webshell::Tray& tray) : tray_(tray) {}

tessel_platform::Result<void> TrayMenu::build(const config::Config& settings, bool yielded_to_dev,
                                              tessel_platform::webshell::TrayMenuHandler on_menu) {
    std::vector<TrayMenuItem> menu{
        TrayMenuItem::item(std::string(kStatusItemId), std::string(kStatusInitialText), false),
        TrayMenuItem::separator_item(),
        TrayMenuItem::item(std::string(kPauseItemId), std::string(kPauseText)),
        TrayMenuItem::item(std::string(kOpenItemId), std::string(kOpenText)),
        TrayMenuItem::separator_item(),
        TrayMenuItem::item(std::string(kQuitItemId), std::string(kQuitText)),
    };
    TrayIcon icon;
    icon.id = std::string(kTrayIconId);
    icon.png = tray_icon_png();
    icon.icon_is_template = true;
    icon.tooltip = std::string(kTrayTooltip);
    icon.menu_on_left_click = true;

    // The menu's texts follow the settings before the icon appears, so the first look at the
    // menu already shows them.
    {
        std::lock_guard lock(items_mutex_);
        items_ready_ = true;
    }
    // Positions in the list above, separators included: 0 is the status line, 2 the pause item.
    // Reordering the list means changing these too.
    menu[0].text = tray_status_text(settings, yielded_to_dev);
    menu[2].text = std::string(tray_pause_text(settings));
    // Registered before the icon is created, so the first click already has its handler.
    tray_.on_menu_event(std::move(on_menu));
    return tray_.create(std::move(icon), std::move(menu));
}

void TrayMenu::refresh_tray_status(const config::Config& settings, bool yielded_to_dev) {
    {
        std::lock_guard lock(items_mutex_);
        if (!items_ready_) return;
    }
    (void)tray_.set_item_text(kStatusItemId, tray_status_text(settings, yielded_to_dev));
    (void)tray_.set_item_text(kPauseItemId, std::string(tray_pause_text(settings)));
}

}  // namespace tessel_lib
