/*
 * Writes the terminal's guidance for the simulated Mac to standard output: a fixed block of hints,
 * and the addresses of windows as they are shown.
 */
#include "hints.h"

#include "platform/stream_writer.h"

namespace tessel_app {

void print_hints() {
    tessel_platform::standard_output().write(
        "Open the http://127.0.0.1 address above in a browser: it is Keyloft's settings "
        "window.\n"
        "Lines typed here drive the simulated Mac: `help` lists them, docs/keysim.md "
        "explains them.\n"
        "Stop with Ctrl+C, or `tray quit`.\n");
}

void PageAddresses::shown(const std::string& label, const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        // The set holds pairs, so a known label with a new address is printed again. The lock
        // covers only this check, not the write.
        if (!printed_.emplace(label, url).second) return;
    }
    // The settings window's address was printed at start.
    if (label == "main") return;
    const char* what = label == "cheat" ? "The shortcut cheat sheet is shown" : "A window is shown";
    tessel_platform::standard_output().write(std::string(what) + " (window \"" + label +
                                             "\"); open its page in a browser: " + url + "\n");
}

}  // namespace tessel_app
