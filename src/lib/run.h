// The program's entry into the application: builds the built-in context on a thread with an
// 8 MiB stack, the desktop shell and the App, and runs the event loop on the calling (main)
// thread until the application exits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"
#include "platform/webshell/window.h"

namespace tessel_lib {

struct RunOptions {
    // The command line, the program's own name first.
    std::vector<std::string> argv;
    tessel_platform::Environment env;
    AppServices services;
    bool is_dev = false;
    std::vector<tessel_platform::webshell::Monitor> monitors;
    // Opens the settings window's page in the default browser when it is shown.
    bool open_in_browser = false;
    // Prints the settings-window URL's line (with its line feed).
    std::function<void(std::string_view line)> url_out;
    // A window was shown whose page is not opened in a browser: its label and page address.
    std::function<void(const std::string& label, const std::string& url)> page_shown;
    // Called on the main thread once the setup step is done (the stdin driver starts here).
    std::function<void(App&)> on_ready;
    // Called on the main thread once its loop has ended, before the program gives the keyboard
    // back and ends or starts again (the stdin driver stops here): nothing may act on the App
    // after this.
    std::function<void()> on_end;
};

// Builds and runs the application; returns the exit code only when the program must end
// that way (a requested restart replaces the process).
int run(RunOptions options);

}  // namespace tessel_lib
