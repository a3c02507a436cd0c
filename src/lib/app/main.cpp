// tessel on the simulated macOS: the user's HOME, a simulated machine (seeded from the folder
// named by TESSEL_SIM_DIR when it is set; see machine.h), the settings window served to a
// browser, and the machine driven from standard input (see stdin_driver.h).
#include <cstdlib>
#include <memory>

#include "hints.h"
#include "lib/run.h"
#include "machine.h"
#include "platform/standard_streams.h"
#include "platform/stream_writer.h"
#include "stdin_driver.h"

int main(int argc, char** argv) {
    if (!tessel_platform::open_closed_standard_streams()) return 1;
    const char* sim_dir = std::getenv("TESSEL_SIM_DIR");
    auto machine = std::make_unique<tessel_app::TesselMachine>(sim_dir ? sim_dir : "");
    std::unique_ptr<tessel_app::StdinDriver> driver;
    tessel_app::PageAddresses addresses;

    tessel_lib::RunOptions options{
        .argv = std::vector<std::string>(argv, argv + argc),
        .env = tessel_platform::Environment::from_process(),
        .services = machine->services(),
        .is_dev = TESSEL_DEV_BUILD,
        // Screens seeded for the cheat sheet's placement win over those the displays give.
        .monitors = machine->machine.desktop.monitors.empty() ? machine->monitors()
                                                              : machine->machine.desktop.monitors,
        .open_in_browser = !sim_dir && tessel_platform::webshell::desktop_available(),
        .url_out = [](std::string_view line) { tessel_platform::standard_output().write(line); },
        .page_shown = [&addresses](const std::string& label,
                                   const std::string& url) { addresses.shown(label, url); },
        .on_ready =
            [&](tessel_lib::App& app) {
                tessel_app::print_hints();
                app.shell().windows().set_cursor(machine->machine.desktop.cursor);
                driver = std::make_unique<tessel_app::StdinDriver>(*machine, app);
                driver->start();
            },
        .on_end =
            [&driver] {
                if (driver) driver->stop();
            },
    };
    return tessel_lib::run(std::move(options));
}
