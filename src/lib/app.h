// The running application: every object the program creates once (settings store, log,
// engine, HID key mapping, watchers, tray, windows, commands) held by one App that start-up
// builds and a test builds fresh. Bodies that "act on the application" take an App&.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "context/app_context.h"
#include "engine/engine.h"
#include "engine/hid_mapping.h"
#include "engine/keyboard_listener.h"
#include "engine/log.h"
#include "hidwatch/hid_watch.h"
#include "lib/cheat_window.h"
#include "lib/dev_coexistence.h"
#include "lib/dispatcher.h"
#include "lib/front_app.h"
#include "lib/macos_version.h"
#include "lib/main_window.h"
#include "lib/poll_loop.h"
#include "lib/records.h"
#include "lib/task_runtime.h"
#include "lib/tray.h"
#include "permission_guide/launcher.h"
#include "platform/accessibility.h"
#include "platform/app_bundles.h"
#include "platform/app_nap.h"
#include "platform/app_observer.h"
#include "platform/clock.h"
#include "platform/displays.h"
#include "platform/environment.h"
#include "platform/event_tap.h"
#include "platform/hid_reader.h"
#include "platform/input_sources.h"
#include "platform/login_items.h"
#include "platform/notifications.h"
#include "platform/preferences.h"
#include "platform/process.h"
#include "platform/secure_input.h"
#include "platform/tap_list.h"
#include "platform/webshell/desktop_shell.h"
#include "platform/workspace.h"
#include "secure_rescue/password_page.h"
#include "secure_rescue/watcher.h"
#include "shortcuts/app_shortcuts.h"
#include "shortcuts/running_apps.h"

namespace tessel_lib {

class App;
class AppCommands;
class KeyTestForwarder;

// What the program uses of the machine. Everything must outlive the App.
struct AppServices {
    std::shared_ptr<tessel_platform::Clock> clock;
    tessel_platform::ProcessRunner& processes;
    tessel_platform::EventTap& event_tap;
    tessel_platform::Accessibility& accessibility;
    tessel_platform::Workspace& workspace;
    tessel_platform::InputSources& input_sources;
    tessel_platform::AppObserver& app_observer;
    tessel_platform::HidReader& hid_reader;
    tessel_platform::SecureInputRegistry& secure_input;
    tessel_platform::EventTapList& tap_list;
    tessel_platform::Preferences& preferences;
    tessel_platform::Notifications& notifications;
    tessel_platform::LoginItems& login_items;
    tessel_platform::ProcessActivity& process_activity;
    secure_rescue::BrowserRescue& browser_rescue;
    tessel_platform::AppBundles& app_bundles;
    tessel_platform::Displays& displays;
};

struct AppOptions {
    tessel_platform::Environment env;
    // The command-line arguments after the program's name.
    std::vector<std::string> args;
    bool is_dev = false;
    std::int32_t own_pid = 0;
    // The application's resource folder, or why it cannot be found.
    tessel_platform::Result<std::filesystem::path> resource_dir{
        tessel_platform::error("no resource folder")};
    // Where events to the pages go; the shell's page host when none is given.
    tessel_platform::EventEmitter* emitter = nullptr;
    // Ends the program when start-up cannot go on; prints `message` and exits by default.
    std::function<void(const std::string& message)> fatal;
    // Log echo and the settings store's notice; standard error when empty.
    engine::Log::EchoSink log_echo;
    config::ConfigStore::ErrorSink config_notice;
};

inline constexpr std::string_view kAutostartArgument = "--autostart";
inline constexpr std::string_view kAppNapReason = "Keyloft要马上知道切到了哪个软件";
inline constexpr std::string_view kNoObserverLine =
    "[当前软件] 挂不上系统的软件切换通知，改为每 0.3 秒查一次";
inline constexpr std::string_view kLegacyLoginItem = "Library/LaunchAgents/Tapwright.plist";

// What the permission-guide launcher uses of the running application (guide_host.cpp).
permission_guide::LauncherHost guide_launcher_host(App& app);

// Whether one of the arguments is exactly "--autostart".
bool launched_by_login(const std::vector<std::string>& args);

class App {
  public:
    App(AppOptions options, AppServices services, tessel_platform::webshell::DesktopShell& shell,
        const tessel_context::AppContext& context);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- Life cycle (setup.cpp) ----
    // setup_app: once, on the main thread, when the event loop is ready.
    tessel_platform::Result<void> setup_app();
    // on_run_event, on the main thread.
    void on_run_event(tessel_platform::webshell::RunEvent event);
    // Stops the program's own threads (tests and the end of the process).
    void stop();

    // ---- Settings ----
    // apply_settings: engine, HID key mapping, tray. The caller holds the apply lock.
    void apply_settings(const config::Config& settings);
    void refresh_tray_status(const config::Config& settings);
    // Settings changed outside the settings window by the program's own hand (the tray's pause
    // item, a line typed at the simulated machine's terminal): `change` edits the stored
    // settings under the apply lock, they are saved and applied, and then every window is told
    // with "config-changed", so that no page writes its older copy back over them. Nothing is
    // applied or told when the save fails.
    tessel_platform::Result<void> change_settings(
        const std::function<void(config::Config&)>& change);
    // clear_applied_mapping, then an empty mapping: the keyboard as the system has it.
    void reset_key_mapping();
    // On the way out (quit, every exit of the event loop): releases the keys the engine holds as
    // other keys (once), empties the mapping unless it is a development build's, and keeps any
    // later apply from sending one.
    void give_keyboard_back();
    // The tray's menu handler.
    void on_tray_menu(const std::string& item_id);

    // ---- Parts for commands and tests ----
    const AppOptions& options() const { return options_; }
    const AppServices& services() const { return services_; }
    tessel_platform::webshell::DesktopShell& shell() { return shell_; }
    const tessel_context::AppContext& context() const { return context_; }
    config::ConfigStore& store() { return store_; }
    engine::Log& log() { return *log_; }
    engine::Engine& engine() { return engine_; }
    engine::KeyboardListener& keyboard_listener() { return listener_; }
    engine::HidKeyMapping& key_mapping() { return key_mapping_; }
    FrontAppStores& front() { return front_; }
    SettingsApplyLock& apply_lock() { return apply_lock_; }
    DevCoexistence& coexistence() { return coexistence_; }
    MainWindow& main_window() { return main_window_; }
    TrayMenu& tray() { return tray_; }
    MacosMajor& macos_major() { return macos_major_; }
    Dispatcher& dispatcher() { return dispatcher_; }
    bool yielded_to_dev() const { return coexistence_.yielded(); }
    bool observer_installed() const { return observer_installed_; }
    tessel_platform::EventEmitter& emitter() { return emitter_; }
    PollLoop* poll_loop() { return poll_loop_.get(); }
    permission_guide::Launcher& guide_launcher() { return *guide_launcher_; }
    shortcuts::AppShortcuts& shortcuts() { return shortcuts_; }
    // app_icon_png, as the shortcut readers take it.
    shortcuts::IconOf icon_of() const;

    // LAST_CHEAT_SHEET.
    std::optional<CheatSheet> last_cheat_sheet() const;
    void store_cheat_sheet(CheatSheet sheet);
    // SECURE_INPUT_STATE, as the watcher keeps it.
    std::optional<SecureInputInfo> secure_input_snapshot() const;

  private:
    tessel_platform::Result<void> build_main_window(bool by_login);
    void remove_legacy_login_item();
    void link_engine_to_shell();
    void start_hid_watch();
    void start_watchers();
    void build_cheat_window();

    AppOptions options_;
    AppServices services_;
    tessel_platform::webshell::DesktopShell& shell_;
    const tessel_context::AppContext& context_;
    tessel_platform::EventEmitter& emitter_;

    config::ConfigStore store_;
    std::shared_ptr<engine::Log> log_;
    engine::Engine engine_;
    DevCoexistence coexistence_;
    // Set when the keyboard is given back on the way out: from then on no apply may send a
    // mapping again, whatever thread it runs on.
    std::atomic<bool> leaving_{false};
    engine::HidKeyMapping key_mapping_;
    FrontAppStores front_;
    SettingsApplyLock apply_lock_;
    InputSourceSwitcher input_switcher_;
    TrayMenu tray_;
    MainWindow main_window_;
    MacosMajor macos_major_;
    shortcuts::AppShortcuts shortcuts_;
    std::unique_ptr<CheatWindow> cheat_window_;

    std::unique_ptr<AppCommands> commands_;
    std::unique_ptr<KeyTestForwarder> key_test_forwarder_;
    TaskRuntime tasks_;
    Dispatcher dispatcher_;

    std::shared_ptr<void> activity_token_;  // App Nap stays off while it is held
    bool observer_installed_ = false;
    engine::KeyboardListener listener_;
    std::unique_ptr<hidwatch::HidWatch> hid_watch_;
    std::unique_ptr<PollLoop> poll_loop_;
    std::unique_ptr<secure_rescue::SecureInputWatcher> secure_watcher_;
    std::unique_ptr<permission_guide::Launcher> guide_launcher_;

    mutable std::mutex cheat_mutex_;
    std::optional<CheatSheet> last_cheat_sheet_;
};

}  // namespace tessel_lib
