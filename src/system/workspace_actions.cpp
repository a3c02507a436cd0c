/*
 * Hands each action to the process runner or the event tap and drops the result, so callers get no
 * sign of a failure.
 */
#include "system/workspace_actions.h"

namespace tessel_lib::system {

void open_app(tessel_platform::ProcessRunner& processes, std::string_view name_or_path) {
    if (name_or_path.empty()) return;
    // With `-a`, `open` takes the text as an application rather than as a document to open.
    run_program(processes, "/usr/bin/open", {"-a", std::string(name_or_path)});
}

void run_program(tessel_platform::ProcessRunner& processes, std::string path,
                 std::vector<std::string> args) {
    tessel_platform::ProcessRequest request{std::move(path), std::move(args), std::nullopt,
                                            std::nullopt};
    [[maybe_unused]] auto started = processes.spawn(request);
}

void toggle_caps_lock(tessel_platform::EventTap& events) {
    auto state = events.caps_lock_state();
    if (!state) return;
    [[maybe_unused]] auto set = events.set_caps_lock_state(!*state);
}

}  // namespace tessel_lib::system
