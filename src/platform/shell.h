// The desktop shell's services that the system's own code uses outside the page host:
// events to the pages and main-thread dispatch. The page host implements them for real
// (webshell/); tests use the recording versions in sim/recording_shell.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessel_platform {

// Sends named events to the pages. `window` is a window label ("main", "cheat"); an event
// for a window that does not exist reaches nobody. Failures are ignored by every sender,
// so these return nothing. Payloads keep the order their keys were written in.
class EventEmitter {
  public:
    virtual ~EventEmitter() = default;
    virtual void emit_all(std::string_view event, const nlohmann::ordered_json& payload) = 0;
    virtual void emit_to(std::string_view window, std::string_view event,
                         const nlohmann::ordered_json& payload) = 0;
};

// Runs closures on the main thread, where windows, the tray and the front-application
// observer live.
class MainThread {
  public:
    virtual ~MainThread() = default;
    // Queues `fn`; false when it could not be posted (the closure is then dropped).
    virtual bool post(std::function<void()> fn) = 0;
    // Runs `fn` on the main thread and waits for it; inline when already there.
    virtual bool post_and_wait(std::function<void()> fn) = 0;
    virtual bool is_main_thread() const = 0;
};

}  // namespace tessel_platform
