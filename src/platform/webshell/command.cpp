/*
 * Turns a call's body into a JSON value and carries the call's single answer back to the host.
 * Copies of a responder share one State; whichever answers first wins take() and calls the sink,
 * and State's destructor answers if none did.
 */
#include "platform/webshell/command.h"

#include <mutex>

#include <fmt/format.h>

namespace tessel_platform::webshell {

namespace {

// Counts open objects and arrays outside strings; the text need not be valid JSON yet.
bool nests_within(std::string_view text, int budget) {
    int open = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            // Brackets inside strings are text: {"a":"[["} counts as one level.
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a budget of 128, the 127th open level passes and the 128th is refused.
            if (++open >= budget) return false;
        } else if ((c == ']' || c == '}') && open > 0) {
            --open;
        }
    }
    return true;
}

}  // namespace

Result<nlohmann::json> read_command_body(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    if (!nests_within(body, kArgumentNestingBudget))
        return error(fmt::format("the command's arguments nest more than {} levels deep",
                                 kArgumentNestingBudget - 1));
    // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
    auto args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_discarded()) return error("the command's arguments are not valid JSON");
    return args;
}

struct CommandResponder::State {
    Sink sink;
    std::mutex mutex;
    bool answered = false;

    bool take() {
        std::lock_guard lock(mutex);
        // Reads and sets the flag under one lock, so of two threads answering at once just one
        // gets true. The sink is called after the lock is released.
        return !std::exchange(answered, true);
    }
    ~State() {
        if (!answered && sink) sink(false, R"("the command ended without an answer")");
    }
};

CommandResponder::CommandResponder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void CommandResponder::resolve_text(std::string json_text) const {
    if (state_->take()) state_->sink(true, std::move(json_text));
}

void CommandResponder::resolve(const nlohmann::json& value) const {
    // The replace handler turns invalid UTF-8 into U+FFFD, where dump would otherwise throw.
    resolve_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void CommandResponder::reject(std::string text) const {
    if (state_->take())
        state_->sink(false, nlohmann::json(std::move(text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool CommandResponder::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

}  // namespace tessel_platform::webshell
