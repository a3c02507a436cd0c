// The program entry of the guide: start-up, the four roads it can take, and the reader of
// the commands that arrive on standard input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_sink.h"
#include "guide.h"
#include "line_reader.h"
#include "platform/guide_platform.h"
#include "platform/guide_run_loop.h"
#include "view.h"

namespace tessel_guide {

// The folder after the first "--snapshot" among the arguments (the program's own path
// included), taken as it is; none when "--snapshot" is missing or the last argument.
std::optional<std::string> snapshotDirFrom(const std::vector<std::string>& arguments);

class GuideProgram {
  public:
    // `endProcess` ends the process with a status once the guide is running; in the program
    // it does not return, in a test it stops the loop.
    GuideProgram(std::vector<std::string> arguments, LineReader& input, EventSink& events,
                 tessel_platform::GuidePlatform platform, tessel_platform::RealRunLoop& loop,
                 const Kit& kit, std::function<void(int)> endProcess);
    // Waits for the command reader; the input must have ended by then.
    ~GuideProgram();

    // Runs start-up and answers the exit status of a road that ends before the loop runs;
    // when the guide is shown it runs the loop, which ends only through `endProcess`, and
    // answers the status given there.
    int run();

    static constexpr const char* settingsBundle = "com.apple.systempreferences";
    const std::vector<std::string> arguments;
    const std::optional<std::string> snapshotDir;
    Guide* guide() const { return guide_.get(); }

  private:
    void readCommands();
    void end(int status);

    LineReader& input_;
    EventSink& events_;
    tessel_platform::GuidePlatform platform_;
    tessel_platform::RealRunLoop& loop_;
    const Kit& kit_;
    std::function<void(int)> endProcess_;
    std::unique_ptr<Guide> guide_;
    std::thread reader_;
    int status_ = 0;
};

}  // namespace tessel_guide
