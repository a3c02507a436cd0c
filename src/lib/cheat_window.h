// The shortcut cheat sheet: a borderless overlay window "cheat" that lists the menu shortcuts
// of the application in front. The engine's trigger asks for it on a short-lived thread; the
// menus are read there (never on the main thread), and the main thread builds, places and
// shows the window and sends it the record.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "engine/compiled_config.h"
#include "lib/records.h"
#include "platform/shell.h"
#include "platform/webshell/window.h"
#include "platform/webshell/windows.h"
#include "shortcuts/app_shortcuts.h"
#include "shortcuts/running_apps.h"

namespace tessel_lib {

inline constexpr std::string_view kCheatTitle = "快捷键速查";

// Where the sheet goes on a monitor, and how big it is.
struct CheatPlacement {
    tessel_platform::webshell::LogicalSize size;
    tessel_platform::webshell::PhysicalPosition position;
    bool operator==(const CheatPlacement&) const = default;
};

// The sheet centred on a monitor, at most 1060 x 680 points and 80 x 140 points smaller than
// the monitor; none for a monitor whose scale or resulting size is unusable.
std::optional<CheatPlacement> cheat_placement(const tessel_platform::webshell::Monitor& monitor);
// cheat_close_hint: how the person closes the sheet, by the trigger settings.
std::string cheat_close_hint(const engine::CheatSettings& settings);
// The window "cheat" as it is built.
tessel_platform::webshell::WindowConfig cheat_window_config();

class CheatWindow {
  public:
    struct Links {
        tessel_platform::webshell::Windows& windows;
        tessel_platform::MainThread& main_thread;
        tessel_platform::EventEmitter& emitter;
        tessel_platform::Workspace& workspace;
        shortcuts::AppShortcuts& shortcuts;
        shortcuts::IconOf icon_of;
        // The window builder (the shell makes the page reachable too).
        std::function<tessel_platform::Result<void>(const tessel_platform::webshell::WindowConfig&)>
            create_window;
        std::function<engine::CheatSettings()> settings;
        std::function<bool()> cheat_flag;
        // Clears the engine's cheat flag when a show cannot go on.
        std::function<void()> clear_cheat_flag;
        // LAST_CHEAT_SHEET
        std::function<void(CheatSheet)> store;
    };

    explicit CheatWindow(Links links);

    // show_cheat_sheet and hide_cheat_sheet, on the engine's short-lived threads. A show that
    // comes while another is reading menus joins it: that show runs once more when its read
    // is done, and this thread returns at once, so a storm of gestures during a slow read
    // leaves one thread waiting, not one per gesture.
    void show_cheat_sheet();
    void hide_cheat_sheet();

  private:
    void show_once();
    void open_cheat_window(const CheatSheet& sheet);
    void hide_cheat_window();
    bool ensure_window();
    void place_window();

    Links links_;
    // Held while a record is stored and its window work posted, so that the main thread gets
    // the records in the order cheat_current gives them.
    std::mutex post_mutex_;
    std::mutex show_mutex_;
    bool showing_ = false;     // a thread is in show_once
    bool show_again_ = false;  // a show came meanwhile
};

}  // namespace tessel_lib
