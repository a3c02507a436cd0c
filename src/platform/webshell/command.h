// A command call from a page (`POST /ipc/<command>`) as the page host hands it to the
// program's one command handler, and the responder through which it is answered once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tessel_platform::webshell {

struct CommandCall {
    std::string name;
    // The argument object. When the page sent raw bytes instead of JSON, `args` is null,
    // `bytes_payload` is true and `bytes` holds them.
    nlohmann::json args = nlohmann::json::object();
    bool bytes_payload = false;
    std::string bytes;
    std::string window;  // label of the calling page's window ("main", "cheat")
};

// Answers a call exactly once, from any thread: with a JSON value (HTTP 200) or a rejection
// text (HTTP 400, the text as a JSON string). Copies share the call; later answers are
// ignored. A call whose last responder goes away unanswered is rejected.
class CommandResponder {
  public:
    using Sink = std::function<void(bool ok, nlohmann::json value)>;

    explicit CommandResponder(Sink sink);

    void resolve(nlohmann::json value) const;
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
