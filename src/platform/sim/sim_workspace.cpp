/*
 * Models which applications run and which is in front, and logs the effects of tool calls and
 * delivered key presses. Handlers turn a request or an event into an effect and pass it to record,
 * which stores it and then tells the observer. One mutex guards the state; it is not recursive, so
 * the private helpers that change the running list expect it held, while record must be called
 * without it. Recording an effect does not itself change the front or running applications.
 */
#include "platform/sim/sim_workspace.h"

#include <algorithm>

namespace tessel_platform::sim {

SimWorkspace::SimWorkspace(SimProcesses& processes, SimEventTap& events) {
    processes.on_tool("/usr/bin/open", [this](const ProcessRequest& r) { return answer_open(r); });
    processes.on_tool("/usr/bin/pmset",
                      [this](const ProcessRequest& r) { return answer_pmset(r); });
    events.add_delivery_listener([this](const Event& event) { on_delivered(event); });
}

std::optional<std::string> SimWorkspace::frontmost_bundle_id() {
    std::lock_guard lock(mutex_);
    if (front_.empty()) return std::nullopt;
    return front_;
}

std::vector<RunningApplication> SimWorkspace::running_applications() {
    std::lock_guard lock(mutex_);
    return running_;
}

void SimWorkspace::set_front(const std::string& bundle_id) {
    std::lock_guard lock(mutex_);
    front_ = bundle_id;
    if (bundle_id.empty()) return;
    // Moving the identifier to the back keeps made_up_ ordered by last use. Applications added
    // through add_running are not in that list, so they skip this step.
    if (auto made_up = std::find(made_up_.begin(), made_up_.end(), bundle_id);
        made_up != made_up_.end()) {
        made_up_.erase(made_up);
        made_up_.push_back(bundle_id);
        return;
    }
    bool running = std::any_of(running_.begin(), running_.end(), [&](const RunningApplication& a) {
        return a.bundle_id == bundle_id;
    });
    if (!running) start_made_up(bundle_id);
}

// Called with mutex_ held, for an identifier that is not running. It keeps the rule that each
// identifier in made_up_ has an entry in running_, which add_running relies on.
void SimWorkspace::start_made_up(const std::string& bundle_id) {
    if (made_up_.size() >= kMaxMadeUpApps) {
        // The identifier is passed by reference into the deque, so the running entry has to go
        // before pop_front destroys it.
        end_running(made_up_.front());
        made_up_.pop_front();
    }
    running_.push_back({bundle_id, bundle_id, "/Applications/" + bundle_id + ".app", unused_pid()});
    made_up_.push_back(bundle_id);
}

void SimWorkspace::end_running(const std::string& bundle_id) {
    std::erase_if(running_, [&](const RunningApplication& a) { return a.bundle_id == bundle_id; });
}

// The numbers the machine has always handed out, unless an ended application's successor
// would share one with an application still running.
int SimWorkspace::unused_pid() const {
    // With 500 to 627 in use and 500 ended, 127 applications remain, so the search starts at 627,
    // finds it taken and returns 628.
    int pid = 500 + static_cast<int>(running_.size());
    while (std::any_of(running_.begin(), running_.end(),
                       [&](const RunningApplication& a) { return a.pid == pid; }))
        ++pid;
    return pid;
}

std::string SimWorkspace::front() const {
    std::lock_guard lock(mutex_);
    return front_;
}

void SimWorkspace::add_running(RunningApplication app) {
    std::lock_guard lock(mutex_);
    // An application that set_front made up for a bare identifier gives way to the real one, so
    // that the machine's default front application does not shadow its seeded name and path.
    if (auto made_up = std::find(made_up_.begin(), made_up_.end(), app.bundle_id);
        made_up != made_up_.end()) {
        // Leaving made_up_ exempts the application from being ended to make room. Its running
        // entry is replaced in place, so its position in the list stays and its process number
        // becomes the one supplied.
        made_up_.erase(made_up);
        auto entry =
            std::find_if(running_.begin(), running_.end(),
                         [&](const RunningApplication& a) { return a.bundle_id == app.bundle_id; });
        *entry = std::move(app);
        return;
    }
    running_.push_back(std::move(app));
}

std::vector<WorkspaceEffect> SimWorkspace::effects() const {
    std::lock_guard lock(mutex_);
    return effects_;
}

std::vector<WorkspaceEffect> SimWorkspace::take_effects() {
    std::lock_guard lock(mutex_);
    // Reading and clearing under one lock means an effect recorded by another thread lands either
    // in this result or in the next, never in neither.
    return std::exchange(effects_, {});
}

void SimWorkspace::set_observer(std::function<void(const WorkspaceEffect&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimWorkspace::record(WorkspaceEffect effect) {
    std::function<void(const WorkspaceEffect&)> observer;
    {
        std::lock_guard lock(mutex_);
        effects_.push_back(effect);
        // The observer is copied and called after the lock is released, so it can call back into
        // this object without deadlocking. One replaced at that moment may still receive this
        // effect.
        observer = observer_;
    }
    if (observer) observer(effect);
}

ProcessOutput SimWorkspace::answer_open(const ProcessRequest& request) {
    if (request.args.size() != 2 || request.args[0] != "-a") {
        return {1, "", "The file does not exist.\n"};
    }
    const std::string& name = request.args[1];
    // Mission Control has its own effect kind; other names are recorded as given, without checking
    // that such an application is known.
    if (name == "Mission Control") {
        record({WorkspaceEffectKind::MissionControl, ""});
    } else {
        record({WorkspaceEffectKind::ApplicationOpened, name});
    }
    return {};
}

ProcessOutput SimWorkspace::answer_pmset(const ProcessRequest& request) {
    if (request.args.size() == 1 && request.args[0] == "sleepnow") {
        record({WorkspaceEffectKind::SystemSleep, ""});
        return {0, "Sleeping now...\n", ""};
    }
    if (request.args.size() == 1 && request.args[0] == "displaysleepnow") {
        record({WorkspaceEffectKind::DisplaySleep, ""});
        return {};
    }
    return {1, "", "Usage: pmset <options>\n"};
}

void SimWorkspace::on_delivered(const Event& event) {
    // Skipping autorepeat makes a held key count once.
    if (event.type() != EventType::KeyDown || event.is_autorepeat() || event.key_code() != 12) {
        return;
    }
    std::uint64_t modifiers = event.flags() & event_flag::kModifierMask;
    // The comparison is exact after masking: an additional modifier within the mask matches
    // neither shortcut, while flag bits outside it are ignored.
    if (modifiers == (event_flag::kControl | event_flag::kCommand)) {
        record({WorkspaceEffectKind::ScreenLocked, ""});
    } else if (modifiers == event_flag::kCommand) {
        record({WorkspaceEffectKind::ApplicationQuit, front()});
    }
}

}  // namespace tessel_platform::sim
