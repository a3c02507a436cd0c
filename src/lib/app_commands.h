// The command bodies of the running application: status, settings and mode commands, the
// permission guide's two commands, the cheat sheet's and the installed-application list. The
// desktop-pinning bodies live in dev_window_space_commands.h.
#pragma once

#include "lib/dispatcher.h"

namespace tessel_lib {

class App;

inline constexpr std::string_view kDefaultsPath = "/usr/bin/defaults";
inline constexpr std::string_view kActivateSettingsPath =
    "/System/Library/PrivateFrameworks/SystemAdministration.framework/Resources/"
    "activateSettings";

class AppCommands final : public CommandBodies {
  public:
    explicit AppCommands(App& app) : app_(app) {}

    CommandAnswer get_config() override;
    CommandAnswer save_config(const config::Config& settings) override;
    CommandAnswer get_status() override;
    CommandAnswer list_keyboards() override;
    CommandAnswer cheat_current() override;
    CommandAnswer tutorial_dir() override;
    CommandAnswer set_recording(bool on) override;
    CommandAnswer set_testing(bool on) override;
    CommandAnswer set_test_guard(bool on) override;
    CommandAnswer set_scroll_testing(bool on) override;
    CommandAnswer set_autostart(bool on) override;
    CommandAnswer open_permission_guide() override;
    CommandAnswer permission_guide_autostart() override;

    std::vector<OrderedJson> list_apps() override;
    std::vector<RunningApp> running_apps() override;
    std::vector<ShortcutGroup> cheat_shortcuts(std::int32_t pid, bool refresh) override;
    std::vector<ShortcutGroup> cheat_system() override;
    std::string last_front() override;

    CommandAnswer get_dev_window_space() override;
    CommandAnswer set_dev_window_space(std::optional<std::string> space_uuid) override;
    CommandAnswer identify_displays(std::optional<std::string> display_id,
                                    std::optional<std::string> label) override;

    // The Status record, in its key order.
    OrderedJson status();

  private:
    void sync_function_key_mode(bool fkeys_on);

    App& app_;
};

}  // namespace tessel_lib
