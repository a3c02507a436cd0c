/*
 * Looks up a handler by tool path and runs it in the caller's thread, recording each call first.
 * The mutex guards the handlers, the call log and the observers, but is released before any of
 * them is invoked, so they may call back into this object.
 */
#include "platform/sim/sim_processes.h"

namespace tessel_platform::sim {

ProcessOutput tool_failure(std::string message) {
    return ProcessOutput{.status = 1, .out = {}, .err = std::move(message) + "\n"};
}

void SimProcesses::on_tool(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

// Affects later calls; one that has already copied its handler still finishes with it.
void SimProcesses::remove_tool(const std::string& path) {
    std::lock_guard lock(mutex_);
    handlers_.erase(path);
}

Result<ProcessOutput> SimProcesses::answer(const ProcessRequest& request, bool waited) {
    Handler handler;
    std::function<void(const ToolCall&)> observer;
    AnswerObserver answer_observer;
    ToolCall call{request.path, request.args, request.input, waited};
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        observer = observer_;
        // Spawned calls leave this empty, so only run reports its answer.
        if (waited) answer_observer = answer_observer_;
        if (auto it = handlers_.find(request.path); it != handlers_.end()) handler = it->second;
    }
    if (observer) observer(call);
    // A missing handler is an error of the call itself, while a tool that ran and failed is a
    // successful result with a nonzero status.
    Result<ProcessOutput> result =
        handler ? Result<ProcessOutput>(handler(request))
                : Result<ProcessOutput>(error("No such file or directory (os error 2)"));
    if (answer_observer) answer_observer(call, result);
    return result;
}

Result<ProcessOutput> SimProcesses::run(const ProcessRequest& request) {
    return answer(request, true);
}

// The handler has finished by the time this returns. Its output and status are dropped, so a
// tool_failure answer still counts as a successful spawn.
Result<void> SimProcesses::spawn(const ProcessRequest& request) {
    auto result = answer(request, false);
    if (!result) return error(result.error());
    return {};
}

std::vector<ToolCall> SimProcesses::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ToolCall> SimProcesses::take_calls() {
    std::lock_guard lock(mutex_);
    // Reading and clearing under one lock means no call is lost or returned twice.
    return std::exchange(calls_, {});
}

void SimProcesses::set_observer(std::function<void(const ToolCall&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimProcesses::set_answer_observer(AnswerObserver observer) {
    std::lock_guard lock(mutex_);
    answer_observer_ = std::move(observer);
}

}  // namespace tessel_platform::sim
