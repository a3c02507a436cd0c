/*
 * Takes the guide from its first input line to an exit status. That line becomes the setup, from
 * which the guide is built; the program then returns early or shows the guide, starts the reader
 * thread and enters the loop. The thread only parses commands and posts the resulting calls to the
 * loop, which keeps the guide's work there.
 */
#include "program.h"

namespace tessel_guide {

std::optional<std::string> snapshotDirFrom(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--snapshot") continue;
        if (i + 1 < arguments.size()) return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

GuideProgram::GuideProgram(std::vector<std::string> args, LineReader& input, EventSink& events,
                           tessel_platform::GuidePlatform platform,
                           tessel_platform::RealRunLoop& loop, const Kit& kit,
                           std::function<void(int)> endProcess)
    : arguments(std::move(args)),
      snapshotDir(snapshotDirFrom(arguments)),
      input_(input),
      events_(events),
      platform_(platform),
      loop_(loop),
      kit_(kit),
      endProcess_(std::move(endProcess)) {}

GuideProgram::~GuideProgram() {
    // Destroying a thread that is still joinable would terminate the process.
    if (reader_.joinable()) reader_.join();
}

int GuideProgram::run() {
    platform_.app.set_activation_policy(tessel_platform::ActivationPolicy::accessory);
    auto line = input_.readLine();
    auto setup = line ? decodeSetup(*line) : std::nullopt;
    if (!setup) {
        events_.log("no setup on the first line");
        return 2;
    }
    guide_ = std::make_unique<Guide>(
        std::move(*setup), GuideServices{platform_, loop_, events_, kit_,
                                         [this](int status) { end(status); }, settingsBundle});
    if (snapshotDir) {
        guide_->snapshot(*snapshotDir);
        return 0;
    }
    if (guide_->remaining().empty()) {
        events_.emit({{"event", "allGranted"}});
        events_.emit({{"event", "closed"}, {"reason", "granted"}});
        return 0;
    }
    guide_->show();
    // Started last, because posted commands use `guide_`, and from here on only this thread reads
    // `input_`.
    reader_ = std::thread([this] { readCommands(); });
    loop_.run();
    return status_;
}

void GuideProgram::readCommands() {
    while (auto line = input_.readLine()) {
        auto command = parseCommand(*line);
        if (!command) continue;
        if (command->name == Command::Name::focus) {
            loop_.post([this] { guide_->focus(); });
        } else {
            // The kind is copied into the closure, since `command` is gone once this pass ends and
            // the call may run later.
            loop_.post([this, kind = command->kind] { guide_->showRelaunch(kind); });
        }
    }
    loop_.post([this] {
        // The reader has nothing left to do but return; it is waited for so that no finished
        // thread is left behind when the process ends.
        if (reader_.joinable()) reader_.join();
        end(0);
    });
}

void GuideProgram::end(int status) {
    // Stored before the call, so that `run` can return it when `endProcess_` merely stops the
    // loop.
    status_ = status;
    endProcess_(status);
}

}  // namespace tessel_guide
