// The permission-guide launcher's view of the running application: the permission checks of
// this process, the main window's frame, the events, the restart and standard error.
#include <unistd.h>

#include "lib/app.h"
#include "lib/events.h"
#include "platform/stream_writer.h"

namespace tessel_lib {

namespace {

std::optional<permission_guide::PhysicalFrame> main_window_frame(
    tessel_platform::webshell::Windows& windows) {
    auto position = windows.outer_position(kMainWindow);
    auto size = windows.outer_size(kMainWindow);
    auto scale = windows.scale_factor(kMainWindow);
    if (!position || !size || !scale) return std::nullopt;
    return permission_guide::PhysicalFrame{position->x, position->y, size->width, size->height,
                                           *scale};
}

}  // namespace

permission_guide::LauncherHost guide_launcher_host(App& app) {
    permission_guide::LauncherHost host;
    host.checks.accessibility_trusted = [&app] {
        return app.services().accessibility.is_process_trusted();
    };
    host.checks.input_monitoring_granted = [&app] {
        return app.services().hid_reader.check_listen_access() ==
               tessel_platform::HidAccess::Granted;
    };
    host.checks.os_major = [&app] { return app.macos_major().get(); };
    host.main_window_frame = [&app] { return main_window_frame(app.shell().windows()); };
    host.executable = [] { return tessel_platform::webshell::current_executable(); };
    host.tell_pages = [&app](std::string_view payload) {
        send_permission_guide(app.emitter(), payload);
    };
    // Queued behind the commands already taken, so each of them is answered before the program
    // starts again; once the program is ending anyway there is nothing to restart.
    host.restart = [&app] { app.shell().main_thread().post([&app] { app.shell().restart(); }); };
    host.print = [](std::string_view line) { tessel_platform::standard_error().write(line); };
    return host;
}

}  // namespace tessel_lib
