/*
 * Carries out the application's commands by calling the services, engine and stores that App
 * holds, and turns what they return into compact JSON text, plain records or an error. The class
 * keeps nothing but a reference to App, so state that outlives a call lives there. Saving settings
 * is the one command here that holds App's apply lock, because it reads, writes and applies in one
 * go. A failing service ends in an error answer, except in the status record and the function key
 * sync, which carry on without it.
 */
#include "lib/app_commands.h"

#include <fmt/format.h>

#include "engine/scroll.h"
#include "lib/app.h"
#include "lib/dev_window_space_commands.h"
#include "lib/text_utf8.h"
#include "shortcuts/system_shortcuts.h"
#include "system/installed_apps.h"
#include "system/keyboards_query.h"

namespace tessel_lib {

namespace {

using tessel_platform::error;

// Wraps plain text as a JSON string value, so that a path or message reaches the caller as valid
// JSON with its quotes and backslashes escaped.
CommandAnswer text_answer(std::string_view text) {
    return compact_text(OrderedJson(text));
}

}  // namespace

CommandAnswer AppCommands::get_config() {
    return config::config_to_json(app_.store().load_config());
}

CommandAnswer AppCommands::save_config(const config::Config& settings) {
    // Held from the read of the old settings to the end of the apply, so that the main poll
    // loop cannot apply older settings in between.
    auto hold = app_.apply_lock().hold();
    // Read before the write below replaces the file; afterwards there would be nothing left to
    // compare the function key setting with.
    config::Config old = app_.store().load_config();
    // A failed write returns before the system or the engine is touched, so the running settings
    // never get ahead of the stored ones.
    if (auto saved = app_.store().save_config_file(settings); !saved) return error(saved.error());
    // Two system tools are started for this, so it happens only when the setting really changes,
    // not on every save.
    if (old.scenes.fkeys != settings.scenes.fkeys) sync_function_key_mode(settings.scenes.fkeys);
    app_.apply_settings(settings);
    return answer_null();
}

// Writes the global preference first and then has the system take it up, since the second tool
// acts on what is already stored. Both results are dropped: the settings file is saved by then,
// and a tool that fails does not turn the save into an error.
void AppCommands::sync_function_key_mode(bool fkeys_on) {
    auto& runner = app_.services().processes;
    (void)runner.run(
        {std::string(kDefaultsPath),
         {"write", "-g", "com.apple.keyboard.fnState", "-bool", fkeys_on ? "true" : "false"},
         {},
         {}});
    (void)runner.run({std::string(kActivateSettingsPath), {"-u"}, {}, {}});
}

OrderedJson AppCommands::status() {
    const auto& services = app_.services();
    // Kept as a result because the query can fail; the record below then reports false, and the
    // ok() test must come first so that value() is not asked of a failure.
    auto autostart = services.login_items.is_enabled();
    return {
        {"accessibility", services.accessibility.is_process_trusted()},
        {"inputMonitoring",
         services.hid_reader.check_listen_access() == tessel_platform::HidAccess::Granted},
        {"running", app_.engine().live_tap() != 0},
        {"version", app_.context().package.version.to_string()},
        {"dev", app_.options().is_dev},
        {"osMajor", app_.macos_major().get()},
        {"autostart", autostart.ok() && autostart.value()},
        {"secure", to_json(app_.secure_input_snapshot())},
    };
}

CommandAnswer AppCommands::get_status() {
    return compact_text(status());
}

CommandAnswer AppCommands::list_keyboards() {
    return system::write_keyboards(app_.key_mapping().list_keyboards());
}

CommandAnswer AppCommands::cheat_current() {
    return compact_text(to_json(app_.last_cheat_sheet()));
}

CommandAnswer AppCommands::tutorial_dir() {
    const auto& resources = app_.options().resource_dir;
    // The resource directory is itself a result found earlier; its error is passed on here.
    // Whether the tutorials folder exists is not checked.
    if (!resources) return error(fmt::format("找不到资源目录：{}", resources.error()));
    // A path may hold bytes that are not UTF-8, which JSON text cannot carry, so it is converted
    // before it is wrapped.
    return text_answer(lossy_utf8((*resources / "tutorials").string()));
}

CommandAnswer AppCommands::set_recording(bool on) {
    app_.engine().set_recording(on);
    return answer_null();
}

CommandAnswer AppCommands::set_testing(bool on) {
    app_.engine().set_testing(on);
    return answer_null();
}

CommandAnswer AppCommands::set_test_guard(bool on) {
    app_.engine().set_test_guard(on);
    return answer_null();
}

CommandAnswer AppCommands::set_scroll_testing(bool on) {
    // Runs only when the test is switched on, and before the engine enters the mode, so the look
    // for other reversers is done by the time testing starts.
    if (on) engine::detect_other_scroll_reversers(app_.engine());
    app_.engine().set_scroll_testing(on);
    return answer_null();
}

CommandAnswer AppCommands::set_autostart(bool on) {
    auto& login = app_.services().login_items;
    auto done = on ? login.enable() : login.disable();
    if (!done) return error(fmt::format("设置开机自动打开失败：{}", done.error()));
    return answer_null();
}

namespace {

// Shared by both guide commands: the launcher's text becomes a JSON string, its error stays an
// error.
CommandAnswer launch_answer(const permission_guide::LaunchResult& result) {
    if (!result) return error(result.error());
    return text_answer(*result);
}

}  // namespace

CommandAnswer AppCommands::open_permission_guide() {
    return launch_answer(app_.guide_launcher().launch_permission_guide());
}

// Differs from open_permission_guide only in leaving the decision to the launcher, which may
// choose not to open the guide.
CommandAnswer AppCommands::permission_guide_autostart() {
    return launch_answer(app_.guide_launcher().maybe_launch_permission_guide());
}

std::vector<OrderedJson> AppCommands::list_apps() {
    std::vector<OrderedJson> list;
    for (auto& app : system::installed_apps(app_.options().env, app_.services().app_bundles))
        list.push_back(OrderedJson{{"bundle", std::move(app.bundle)},
                                   {"name", std::move(app.name)},
                                   {"path", std::move(app.path)},
                                   {"icon", std::move(app.icon)}});
    return list;
}

std::vector<RunningApp> AppCommands::running_apps() {
    return shortcuts::running_apps(app_.services().workspace, app_.icon_of());
}

std::vector<ShortcutGroup> AppCommands::cheat_shortcuts(std::int32_t pid, bool refresh) {
    // The cache is cleared before the read, so that a refresh goes back to the menus; the call
    // takes no pid and is not limited to the application asked for.
    if (refresh) app_.shortcuts().clear_cache();
    return app_.shortcuts().app_shortcuts(pid);
}

std::vector<ShortcutGroup> AppCommands::cheat_system() {
    return shortcuts::system_shortcuts(app_.services().processes);
}

std::string AppCommands::last_front() {
    return app_.front().last_front();
}

CommandAnswer AppCommands::get_dev_window_space() {
    // The namespace must be spelled out here and in the two methods below: a bare name would find
    // the member itself and hide the free function that does the work.
    return tessel_lib::get_dev_window_space(app_);
}

CommandAnswer AppCommands::set_dev_window_space(std::optional<std::string> space_uuid) {
    return tessel_lib::set_dev_window_space(app_, space_uuid);
}

CommandAnswer AppCommands::identify_displays(std::optional<std::string> display_id,
                                             std::optional<std::string> label) {
    return tessel_lib::identify_displays(app_, display_id, label);
}

}  // namespace tessel_lib
