// A command call from a page (`POST /ipc/<command>`) as the page host hands it to the
// program's one command handler, and the responder through which it is answered once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tessel_platform::webshell {

// The same budget as the settings reader's: opening a level when only one unit is left fails,
// so at most 127 levels of objects and arrays are open at once.
inline constexpr int kArgumentNestingBudget = 128;

// The argument value of a call from its body ({} for an empty body). Too deep a nesting is
// refused before any value is built, so no later step can exhaust the stack on it.
Result<nlohmann::json> read_command_body(std::string_view body);

struct CommandCall {
    std::string name;
    // The argument object. When the page sent raw bytes instead of JSON, `args` is null,
    // `bytes_payload` is true and `bytes` holds them.
    nlohmann::json args = nlohmann::json::object();
    bool bytes_payload = false;
    std::string bytes;
    std::string window;  // label of the calling page's window ("main", "cheat")
};

// Answers a call exactly once, from any thread: with a JSON text (HTTP 200, sent byte for
// byte, so its keys keep their order) or a rejection text (HTTP 400, the text as a JSON
// string). Copies share the call; later answers are ignored. A call whose last responder goes
// away unanswered is rejected.
class CommandResponder {
  public:
    using Sink = std::function<void(bool ok, std::string json_text)>;

    explicit CommandResponder(Sink sink);

    // `json_text` must be one JSON value.
    void resolve_text(std::string json_text) const;
    void resolve(const nlohmann::json& value) const;
    void reject(std::string text) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The program's command entry. Runs on the main thread. Answers false when the name is not
// one of the program's commands; the host then rejects the call with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall call, CommandResponder responder)>;

}  // namespace tessel_platform::webshell
