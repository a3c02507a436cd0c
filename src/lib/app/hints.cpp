#include "hints.h"

#include <cstdio>

namespace tessel_app {

void print_hints(std::ostream& out) {
    out << "Open the http://127.0.0.1 address above in a browser: it is Keyloft's settings "
           "window.\n"
           "Lines typed here drive the simulated Mac: `help` lists them, docs/keysim.md "
           "explains them.\n"
           "Stop with Ctrl+C, or `tray quit`.\n";
    out.flush();
}

void PageAddresses::shown(const std::string& label, const std::string& url) {
    {
        std::lock_guard lock(mutex_);
        if (!printed_.emplace(label, url).second) return;
    }
    // The settings window's address was printed at start.
    if (label == "main") return;
    const char* what = label == "cheat" ? "The shortcut cheat sheet is shown" : "A window is shown";
    std::fprintf(stdout, "%s (window \"%s\"); open its page in a browser: %s\n", what,
                 label.c_str(), url.c_str());
    std::fflush(stdout);
}

}  // namespace tessel_app
