// The simulated machine's system tools. Each tool is answered by a handler that a part of
// the simulation registers (the key-mapping model answers hidutil, the preferences model
// answers defaults, ...), and every call is recorded, whether or not a handler exists.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/process.h"

namespace tessel_platform::sim {

struct ToolCall {
    std::string path;
    std::vector<std::string> args;
    std::optional<std::string> input;
    bool waited = false;  // run() rather than spawn()
};

// The answer of a tool that refuses a call: status 1 and the message on its error output.
ProcessOutput tool_failure(std::string message);

class SimProcesses final : public ProcessRunner {
  public:
    using Handler = std::function<ProcessOutput(const ProcessRequest&)>;

    // Registers (or replaces) the handler for one tool path.
    void on_tool(const std::string& path, Handler handler);
    // A tool without a handler cannot be started, like a missing file.
    void remove_tool(const std::string& path);

    Result<ProcessOutput> run(const ProcessRequest& request) override;
    Result<void> spawn(const ProcessRequest& request) override;

    std::vector<ToolCall> calls() const;
    std::vector<ToolCall> take_calls();
    // Called for every call, after it was recorded (for scenario output).
    void set_observer(std::function<void(const ToolCall&)> observer);
    // Called for every waited call once it has its answer (a poll's reader can tell a new
    // answer from a repeated one).
    using AnswerObserver = std::function<void(const ToolCall&, const Result<ProcessOutput>&)>;
    void set_answer_observer(AnswerObserver observer);

  private:
    Result<ProcessOutput> answer(const ProcessRequest& request, bool waited);

    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<ToolCall> calls_;
    std::function<void(const ToolCall&)> observer_;
    AnswerObserver answer_observer_;
};

}  // namespace tessel_platform::sim
