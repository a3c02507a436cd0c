#include "platform/webshell/command.h"

#include <mutex>

namespace tessel_platform::webshell {

struct CommandResponder::State {
    Sink sink;
    std::mutex mutex;
    bool answered = false;

    bool take() {
        std::lock_guard lock(mutex);
        return !std::exchange(answered, true);
    }
    ~State() {
        if (!answered && sink) sink(false, "the command ended without an answer");
    }
};

CommandResponder::CommandResponder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void CommandResponder::resolve(nlohmann::json value) const {
    if (state_->take()) state_->sink(true, std::move(value));
}

void CommandResponder::reject(std::string text) const {
    if (state_->take()) state_->sink(false, nlohmann::json(std::move(text)));
}

bool CommandResponder::answered() const {
    std::lock_guard lock(state_->mutex);
    return state_->answered;
}

}  // namespace tessel_platform::webshell
