// The tray: the status-bar icon with its menu, built once by the setup step. Its status line
// and pause item follow the settings at the end of every apply and when the program yields to
// a development build.
#pragma once

#include <mutex>

#include "config/config.h"
#include "platform/result.h"
#include "platform/webshell/tray.h"

namespace tessel_lib {

class TrayMenu {
  public:
    explicit TrayMenu(tessel_platform::webshell::Tray& tray);

    // Builds the menu (status, separator, pause, open, separator, quit) and the icon, and
    // shows `settings` in it. A failure of any part is the setup step's failure.
    tessel_platform::Result<void> build(const config::Config& settings, bool yielded_to_dev,
                                        tessel_platform::webshell::TrayMenuHandler on_menu);

    // refresh_tray_status: nothing before build() filled the items.
    void refresh_tray_status(const config::Config& settings, bool yielded_to_dev);

  private:
    tessel_platform::webshell::Tray& tray_;
    // TRAY_ITEMS: held only while looking whether the items exist, never while they change.
    std::mutex items_mutex_;
    bool items_ready_ = false;
};

// The tray glyph: a 44 x 44 PNG, black on transparency, shown as a template image.
const std::vector<std::uint8_t>& tray_icon_png();

}  // namespace tessel_lib
