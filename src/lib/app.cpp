/*
 * Builds the program's long-lived objects in one place and joins them through callbacks, so that a
 * settings change, a tray click or a development build coming or going reaches the engine, the HID
 * key mapping and the tray. Settings travel from the store through apply_settings to those three
 * parts; change_settings wraps that path in the apply lock, a save and a notice to the pages. On
 * the way out give_keyboard_back raises a flag that the key mapping reads through its callback,
 * and stop ends the background work.
 */
#include "lib/app.h"

#include "system/app_icons.h"

#include <cstdio>
#include <cstdlib>

#include "lib/app_commands.h"
#include "lib/events.h"
#include "lib/key_test_forwarder.h"
#include "lib/tray_texts.h"
#include "platform/stream_writer.h"
#include "system/app_icons.h"

namespace tessel_lib {

namespace {

// The tap thread hands its log lines to a writer thread instead of writing files itself.
engine::EngineOptions program_engine_options() {
    engine::EngineOptions options;
    options.defer_tap_logs = true;
    return options;
}

}  // namespace

bool launched_by_login(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg == kAutostartArgument) return true;
    return false;
}

// Members are initialised in the order the header declares them: options_ takes over `options`
// first, so later initialisers read options_ and not the moved-from parameter. The callbacks given
// to coexistence_ and key_mapping_ name members declared after them, such as apply_lock_, tray_
// and front_, so they may run only once those exist.
App::App(AppOptions options, AppServices services, tessel_platform::webshell::DesktopShell& shell,
         const tessel_context::AppContext& context)
    : options_(std::move(options)),
      services_(services),
      shell_(shell),
      context_(context),
      emitter_(options_.emitter ? *options_.emitter : shell.emitter()),
      store_(options_.env, options_.config_notice, services_.clock),
      log_(std::make_shared<engine::Log>(options_.env, services_.clock, options_.log_echo)),
      engine_(engine::EngineServices{*services_.clock, services_.event_tap, services_.accessibility,
                                     services_.processes, *log_},
              program_engine_options()),
      coexistence_(
          options_.env,
          {[this](bool on) { engine_.set_yielded_to_dev(on); }, [this] { reset_key_mapping(); },
           [this] { refresh_tray_status(store_.load_config()); },
           [this] {
               // Held from before the load until the apply ends. Otherwise a change_settings on
               // another thread could save and apply in between, and the older settings loaded
               // here would then be applied over the newer ones.
               auto hold = apply_lock_.hold();
               key_mapping_.clear_applied_mapping();
               apply_settings(store_.load_config());
           },
           [this](std::string_view line) { log_->write_log(line); },
           [this] { services_.clock->sleep_for(std::chrono::milliseconds(20)); }},
          options_.is_dev),
      key_mapping_(
          services_.processes, [this] { return coexistence_.yielded() || leaving_.load(); },
          [this] { return front_.current_front_app(); }),
      front_([this](std::string_view bundle_id) { engine_.set_engine_front_app(bundle_id); }),
      input_switcher_(services_.input_sources),
      tray_(shell.tray()),
      main_window_(shell.windows(), emitter_, services_.clock, options_.env,
                   [this] {
                       engine_.set_recording(false);
                       engine_.set_testing(false);
                       engine_.set_scroll_testing(false);
                       engine_.set_test_guard_ms(0);
                   }),
      macos_major_(services_.processes),
      shortcuts_(services_.accessibility, *services_.clock),
      commands_(std::make_unique<AppCommands>(*this)),
      dispatcher_(*commands_, tasks_, [this](std::string_view line) { log_->write_log(line); }),
      listener_(engine_) {
    if (!options_.fatal)
        options_.fatal = [](const std::string& message) {
            tessel_platform::standard_error().write(message + "\n");
            // std::_Exit runs no destructors or exit handlers, so the message has to be finished
            // here, with one second given for it.
            tessel_platform::finish_standard_streams(std::chrono::seconds(1));
            std::_Exit(101);
        };
    // Made in the constructor body, when the members that the host may reach through the App are
    // built. stop() uses this pointer without a null check and relies on it being set here.
    guide_launcher_ = std::make_unique<permission_guide::Launcher>(guide_launcher_host(*this),
                                                                   store_.config_dir());
}

App::~App() {
    stop();
}

// The three checked parts are still null when start-up did not get as far as making them. The
// pointers are not reset, so when a caller stops the App itself, the destructor's call stops each
// part a second time.
void App::stop() {
    if (poll_loop_) poll_loop_->stop();
    if (secure_watcher_) secure_watcher_->stop();
    if (hid_watch_) hid_watch_->stop();
    guide_launcher_->stop();
    tasks_.shutdown();
}

void App::apply_settings(const config::Config& settings) {
    engine_.apply_engine_config(settings);
    key_mapping_.apply_key_mapping(settings);
    refresh_tray_status(settings);
}

void App::refresh_tray_status(const config::Config& settings) {
    tray_.refresh_tray_status(settings, coexistence_.yielded());
}

void App::reset_key_mapping() {
    key_mapping_.clear_applied_mapping();
    key_mapping_.apply_hidutil_mapping({}, {});
}

void App::give_keyboard_back() {
    // Raised before the reset below, so that an apply on another thread finds it through
    // key_mapping_'s callback while the keys are still being let go.
    leaving_.store(true);
    // Keys the engine holds as other keys are let go of while the tap is still there.
    listener_.stop_and_let_go_of_keys();
    // While a development build runs, the mapping is the development build's.
    if (!coexistence_.yielded()) reset_key_mapping();
}

void App::on_tray_menu(const std::string& item_id) {
    if (item_id == kOpenItemId) {
        main_window_.open_main_window();
    } else if (item_id == kQuitItemId) {
        give_keyboard_back();
        shell_.exit(0);
    } else if (item_id == kPauseItemId) {
        bool pausing = false;
        // `pausing` is taken from the freshly loaded settings, before the save is tried, so a
        // failure can name the direction: with paused stored as false, it becomes true and the
        // notice speaks of a failed pause.
        auto changed = change_settings([&pausing](config::Config& settings) {
            settings.paused = !settings.paused;
            pausing = settings.paused;
        });
        // A click that did nothing is said where the settings' other notices go.
        if (!changed) store_.report(tray_pause_failed_line(pausing, changed.error()));
    }
}

tessel_platform::Result<void> App::change_settings(
    const std::function<void(config::Config&)>& change) {
    {
        // Load, edit, save and apply form one step under the lock, so two changes made at once
        // cannot lose one another's edit. The block ends before the pages are told, so the lock is
        // not held while the event goes out.
        auto hold = apply_lock_.hold();
        config::Config settings = store_.load_config();
        change(settings);
        if (auto saved = store_.save_config_file(settings); !saved) return saved;
        apply_settings(settings);
    }
    send_config_changed(emitter_);
    return {};
}

shortcuts::IconOf App::icon_of() const {
    // The returned function keeps `this` and reads options_ and services_ when called, so it must
    // not outlive the App.
    return [this](const std::string& bundle, const std::string& path) {
        return system::app_icon_png(options_.env, services_.app_bundles, bundle, path);
    };
}

std::optional<CheatSheet> App::last_cheat_sheet() const {
    std::lock_guard lock(cheat_mutex_);
    // Returns a copy made under the lock, so the caller can read it while another thread stores a
    // newer sheet.
    return last_cheat_sheet_;
}

void App::store_cheat_sheet(CheatSheet sheet) {
    std::lock_guard lock(cheat_mutex_);
    last_cheat_sheet_ = std::move(sheet);
}

std::optional<SecureInputInfo> App::secure_input_snapshot() const {
    // No watcher yet means no state is known, which callers see as nullopt.
    if (!secure_watcher_) return std::nullopt;
    return secure_watcher_->snapshot();
}

}  // namespace tessel_lib
