// The setup step and the run events of the application.
#include <filesystem>

#include <fmt/format.h>

#include "config/stale_saves.h"
#include "engine/scroll.h"
#include "lib/app.h"
#include "lib/dev_window_space_commands.h"
#include "lib/events.h"
#include "lib/key_test_forwarder.h"
#include "system/front_observer.h"
#include "system/secure_input.h"

namespace tessel_lib {

namespace webshell = tessel_platform::webshell;
using tessel_platform::error;
using tessel_platform::Result;

// Creates the window from its declared configuration, then sizes it, then shows it if this kind of
// start calls for that. Only a missing declaration or a failed creation is returned as an error;
// the results of the later window calls do not stop the start.
Result<void> App::build_main_window(bool by_login) {
    const webshell::WindowConfig* declared = context_.window(kMainWindowLabel);
    if (!declared) return error("内置应用配置 context/app_context.cpp 里缺少主窗口配置");
    webshell::WindowConfig config = *declared;
    // Created hidden so that restore_window_size can place it before it is seen.
    config.visible = false;
    config.focused = !options_.is_dev && !by_login;
    config.create_at_start = false;
    if (auto created = shell_.create_window(config); !created) return created;

    // Runs before the resize handler is added. Resize events that still arrive late are dropped
    // until the settling time is over.
    main_window_.restore_window_size();
    auto& windows = shell_.windows();
    (void)windows.on_window_event(kMainWindowLabel, [this](webshell::WindowEvent& event) {
        main_window_.on_main_resized(event);
    });
    // An ordinary start shows the window and focuses it. A start by login leaves it hidden and
    // sets the Accessory policy. A development build calls neither show nor set_focus here.
    if (!options_.is_dev) {
        if (by_login)
            windows.set_activation_policy(webshell::ActivationPolicy::Accessory);
        else if (windows.show(kMainWindowLabel))
            // Built to take the focus, which a hidden window can only take once shown.
            (void)windows.set_focus(kMainWindowLabel);
    } else {
        restore_main_window_space(*this);
        if (by_login) windows.set_activation_policy(webshell::ActivationPolicy::Accessory);
    }
    (void)windows.on_window_event(kMainWindowLabel, [this](webshell::WindowEvent& event) {
        main_window_.on_main_close_requested(event);
    });
    return {};
}

// Deletes the old login item and, only if there was one to delete, enables the current one, so
// someone who never had it gets none. The error_code form of remove does not throw; a missing file
// or a failure gives false, and nothing is enabled.
void App::remove_legacy_login_item() {
    if (!options_.env.home) return;
    std::error_code failed;
    if (std::filesystem::remove(std::filesystem::path(*options_.env.home) / kLegacyLoginItem,
                                failed))
        (void)services_.login_items.enable();
}

void App::link_engine_to_shell() {
    auto& slots = engine_.slots();
    // Capturing this reference by reference binds to emitter_ itself, so the slots can use it
    // after this function has returned.
    auto& emitter = emitter_;
    key_test_forwarder_ = std::make_unique<KeyTestForwarder>(emitter);
    // The slot holds a plain pointer to the forwarder, so key_test_forwarder_ must stay in place
    // for as long as the slot can be called.
    slots.key_test.set(
        [forwarder = key_test_forwarder_.get()](KeyTest record) { forwarder->send(record); });
    slots.scroll_test.set([&emitter](ScrollTest record) { send_scroll_test(emitter, record); });
    // Takes the pointer as it is now: build_cheat_window must have run before, or the slot would
    // hold null.
    slots.cheat_sheet.set([window = cheat_window_.get()](bool show) {
        if (show)
            window->show_cheat_sheet();
        else
            window->hide_cheat_sheet();
    });
    slots.key_taken.set([&emitter](KeyTaken record) { send_key_taken(emitter, record); });
}

// The callbacks ask the engine each time they are called, so the cheat window sees current
// settings and visibility and not those of start-up.
void App::build_cheat_window() {
    cheat_window_ = std::make_unique<CheatWindow>(CheatWindow::Links{
        shell_.windows(),
        shell_.main_thread(),
        emitter_,
        services_.workspace,
        shortcuts_,
        icon_of(),
        [this](const webshell::WindowConfig& config) { return shell_.create_window(config); },
        [this] { return engine_.cheat_settings(); },
        [this] { return engine_.cheat_visible(); },
        [this] { engine_.cheat_state().flag.store(false); },
        [this](CheatSheet sheet) { store_cheat_sheet(std::move(sheet)); },
    });
}

// Whether the program has yielded, whether a tap is live and which keys have rules are passed as
// functions, since the answers can change while the watch runs.
void App::start_hid_watch() {
    hid_watch_ = std::make_unique<hidwatch::HidWatch>(hidwatch::HidWatch::Links{
        services_.clock,
        services_.hid_reader,
        services_.tap_list,
        services_.preferences,
        services_.secure_input,
        system::applications_of(services_.workspace),
        services_.processes,
        *log_,
        engine_.slots(),
        [this] { return coexistence_.yielded(); },
        [this] { return engine_.live_tap() != 0; },
        [this](std::uint16_t code) { return engine_.key_has_rule(code); },
        [this](std::uint64_t usage) { return key_mapping_.mapped_usages(usage); },
        options_.own_pid,
    });
    hid_watch_->start();
}

// Reads the front application once before anything watches it, so the poll loop's first turn has a
// value to work with. The observer comes before the loop because the loop is told whether it was
// installed.
void App::start_watchers() {
    auto& workspace = services_.workspace;
    front_.set_front_app(system::frontmost_bundle_id(workspace).value_or(""));
    engine_.slots().front_app.set(front_.front_app_callback());
    observer_installed_ =
        system::install_front_app_observer(services_.app_observer, [this](std::string bundle_id) {
            // Goes through the engine's slot on each report, so the slot has to be filled before
            // the observer is installed; an empty slot drops the report.
            if (auto* report = engine_.slots().front_app.get()) (*report)(std::move(bundle_id));
        });
    // Not an error: the poll loop then asks for the front application itself on every turn.
    if (!observer_installed_) log_->write_log(kNoObserverLine);

    // Filled by position, in the order of the struct's fields. Several entries have the same
    // function type, so swapping two of them would still compile.
    PollLoop::Links links{
        services_.clock,
        front_,
        store_,
        apply_lock_,
        emitter_,
        shell_.main_thread(),
        *log_,
        context_.identifier(),
        [this] { coexistence_.check(); },
        [this](const config::Config& settings) { apply_settings(settings); },
        [this](const config::Config& settings) { key_mapping_.apply_key_mapping(settings); },
        [this] { key_mapping_.clear_applied_mapping(); },
        [this] { return key_mapping_.list_keyboards(); },
        [this] { engine::detect_other_scroll_reversers(engine_); },
        [this](std::uint16_t code) { return services_.event_tap.key_state(code); },
        [&workspace] { return system::frontmost_bundle_id(workspace); },
        [this](std::optional<std::string> lang) { input_switcher_.switch_input_source(lang); },
    };
    poll_loop_ = std::make_unique<PollLoop>(std::move(links), observer_installed_);
    // Without this thread neither outside settings nor new keyboards would be noticed, so a failed
    // start is fatal, while the result of starting the secure-input watcher below is ignored.
    if (!poll_loop_->start()) options_.fatal("建不了后台线程");

    secure_watcher_ = std::make_unique<secure_rescue::SecureInputWatcher>(
        secure_rescue::SecureInputWatcher::Links{
            services_.clock,
            services_.secure_input,
            [&workspace] { return system::frontmost_pid(workspace); },
            system::applications_of(workspace),
            services_.processes,
            services_.browser_rescue,
            services_.notifications,
            [this](const std::optional<SecureInputInfo>& info) {
                send_secure_input(emitter_, info);
            },
            [this](const std::string& text) { send_secure_fixed(emitter_, text); },
            *log_,
            coexistence_.yielded_to_dev(),
            options_.own_pid,
        });
    (void)secure_watcher_->start();
}

// The order matters: later steps use what earlier ones built. Only the window and the tray can
// make it return early with an error, which on_run_event turns into a fatal end.
Result<void> App::setup_app() {
    bool by_login = launched_by_login(options_.args);
    if (auto window = build_main_window(by_login); !window) return window;

    remove_legacy_login_item();
    activity_token_ = services_.process_activity.begin_activity(
        tessel_platform::kUserInitiatedAllowingIdleSystemSleep, kAppNapReason);
    // Comes before the tray, which is built with the yielded state as it stands after this call.
    coexistence_.settle_at_start();

    // Done before the first load; skipped when no configuration directory is known.
    if (auto dir = store_.config_dir()) config::remove_stale_saves(*dir, config::process_alive);
    // This copy serves only the tray. The settings to apply are loaded again below under the apply
    // lock, so a save made in between is not undone by older values.
    config::Config settings = store_.load_config();
    auto tray = tray_.build(settings, coexistence_.yielded(),
                            [this](const std::string& item_id) { on_tray_menu(item_id); });
    if (!tray) return tray;

    {
        auto hold = apply_lock_.hold();
        apply_settings(store_.load_config());
    }
    // Has to precede link_engine_to_shell, which captures the window's pointer. The slots in turn
    // are filled before the keyboard listener starts, so its first events already find their
    // receivers.
    build_cheat_window();
    link_engine_to_shell();
    listener_.spawn_keyboard_listener();
    start_hid_watch();
    start_watchers();
    return {};
}

void App::on_run_event(webshell::RunEvent event) {
    switch (event) {
        case webshell::RunEvent::Ready:
            if (auto ready = setup_app(); !ready)
                options_.fatal(fmt::format("Failed to setup app: {}", ready.error()));
            break;
        case webshell::RunEvent::Exit:
            // Runs while the shell still handles the exit event; run() calls keys_let_go only
            // after this returns.
            give_keyboard_back();
            break;
        case webshell::RunEvent::Reopen:
            main_window_.open_main_window();
            break;
    }
}

}  // namespace tessel_lib
