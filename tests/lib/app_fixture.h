// A fresh App on a fresh simulated machine in virtual time, without the threads of start-up:
// the tests call the parts they look at.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "context/app_context.h"
#include "context/page_set.h"
#include "lib/app.h"
#include "platform/sim/recording_shell.h"
#include "platform/sim/sim_app_nap.h"
#include "platform/sim/sim_app_observer.h"
#include "platform/sim/sim_displays.h"
#include "platform/sim/sim_hid_devices.h"
#include "platform/sim/sim_hid_reader.h"
#include "platform/sim/sim_hidutil.h"
#include "platform/sim/sim_login_items.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_notifications.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_secure_input.h"
#include "platform/sim/sim_tap_list.h"
#include "platform/sim/virtual_clock.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib::test {

// Answers both calls with nothing, so an App under test finds no password page and no browser is
// touched.
class NoRescue final : public secure_rescue::BrowserRescue {
  public:
    std::optional<secure_rescue::PasswordPage> find_password_page(
        std::optional<std::int32_t>) override {
        return std::nullopt;
    }
    std::optional<std::string> blur(const secure_rescue::PasswordPage&) override {
        return std::nullopt;
    }
};

// Built on the first call and then shared by all fixtures of the process, which therefore must
// treat it as fixed. If the built-in pages yield no context, value() fails right here. The
// reference stays valid until the process ends.
inline const tessel_context::AppContext& test_context() {
    static const tessel_context::AppContext context =
        tessel_context::build_app_context(tessel_context::built_in_page_set()).value();
    return context;
}

struct AppFixture {
    // `bundles`: the application bundles the App sees instead of the machine's own.
    explicit AppFixture(std::vector<std::string> args = {}, bool is_dev = false,
                        tessel_platform::AppBundles* bundles = nullptr)
        : app_bundles(bundles ? *bundles : machine.app_bundles) {
        // The keyboard and the answer of the version tool are in place before the App is made, so
        // its constructor can already rely on them. The fixed answer keeps the tests independent
        // of the system they run on.
        keyboards.connect(tessel_platform::sim::SimHidDevices::builtin_keyboard());
        machine.processes.on_tool(std::string(kSwVersPath), [](const auto&) {
            return tessel_platform::ProcessOutput{0, "15.2\n", ""};
        });
        tessel_platform::webshell::DesktopShellOptions shell_options;
        shell_options.config = tessel_context::shell_config(test_context());
        shell_options.environment = home.env();
        shell_options.resource_dir = home.path() / "Resources";
        // The shell and the App get the same clock, so one advance moves both.
        shell_options.clock = clock;
        shell = std::make_unique<tessel_platform::webshell::DesktopShell>(std::move(shell_options));

        AppOptions options;
        // Environment and resources point into the temporary directory, which keeps each fixture's
        // files apart from the user's own and from other tests.
        options.env = home.env();
        options.args = std::move(args);
        options.is_dev = is_dev;
        options.resource_dir = home.path() / "Resources";
        options.emitter = &events;
        options.log_echo = [](std::string_view) {};
        options.config_notice = [this](std::string_view line) {
            // The lock allows notices to arrive from another thread while a test takes them. The
            // line is copied into a string, because the view may not last beyond the call.
            std::lock_guard lock(notices_mutex);
            notices.emplace_back(line);
        };
        // A fatal error becomes an exception, so it fails one test instead of ending the whole
        // run.
        options.fatal = [](const std::string& message) { throw std::runtime_error(message); };
        // Comes last, since the App is given the shell and the services. services() may be called
        // inside the constructor because all the members it names are initialised by then.
        app = std::make_unique<App>(std::move(options), services(), *shell, test_context());
    }

    AppServices services() {
        // The values are matched by position and must stay in the order of the fields of
        // AppServices.
        return AppServices{clock,
                           machine.processes,
                           machine.events,
                           machine.accessibility,
                           machine.workspace,
                           machine.input_sources,
                           observer,
                           hid_reader,
                           secure_input,
                           taps,
                           preferences,
                           notifications,
                           login_items,
                           activity,
                           rescue,
                           app_bundles,
                           displays};
    }

    // The settings notices since the last call.
    std::vector<std::string> take_notices() {
        // Reading and emptying happen under one lock, so a notice that arrives meanwhile is
        // neither lost nor returned twice.
        std::lock_guard lock(notices_mutex);
        return std::exchange(notices, {});
    }

    // The hidutil runs since the last call.
    std::vector<std::vector<std::string>> hidutil_runs() { return hidutil.take_runs(); }

    // Declared first and so destroyed last: the directory outlives the App and the shell that use
    // it.
    tessel_test::TempDir home;
    // Must stand above machine, whose initialiser dereferences it.
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::SimMachine machine{*clock};
    tessel_platform::sim::SimHidDevices keyboards;
    // Built from keyboards and the machine's processes, so both have to be declared earlier.
    tessel_platform::sim::SimHidutil hidutil{keyboards, machine.processes};
    tessel_platform::sim::SimPreferences preferences{machine.processes};
    tessel_platform::sim::SimAppObserver observer;
    tessel_platform::sim::SimHidReader hid_reader;
    tessel_platform::sim::SimTapList taps;
    tessel_platform::sim::SimSecureInput secure_input;
    tessel_platform::sim::SimNotifications notifications;
    tessel_platform::sim::SimLoginItems login_items{{"--autostart"}};
    tessel_platform::sim::SimProcessActivity activity;
    NoRescue rescue;
    // Refers either to the machine's own bundles or to those passed in; the latter belong to the
    // caller and must outlive the fixture.
    tessel_platform::AppBundles& app_bundles;
    tessel_platform::sim::SimDisplays displays;
    tessel_platform::sim::RecordingEmitter events;
    std::unique_ptr<tessel_platform::webshell::DesktopShell> shell;
    // Guards notices, the list that the App's callback fills and take_notices() empties.
    std::mutex notices_mutex;
    std::vector<std::string> notices;
    // Declared last and so destroyed first, while the shell, the services and the notice list that
    // its callbacks write to still exist.
    std::unique_ptr<App> app;
};

}  // namespace tessel_lib::test
