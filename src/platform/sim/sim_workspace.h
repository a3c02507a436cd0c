// The workspace of the simulated machine: the front application and the running ones, and what
// the program's actions did to the machine. It answers the tools `open` and `pmset`, and reacts
// like the system to the shortcuts that reach the applications: Control+Command+Q locks the
// screen and Command+Q quits the front application.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim_event_tap.h"
#include "platform/sim/sim_processes.h"
#include "platform/workspace.h"

namespace tessel_platform::sim {

class SimWorkspace final : public Workspace {
  public:
    // An identifier names the application's preferences file, so it is never longer than a
    // file name.
    static constexpr std::size_t kMaxBundleIdBytes = 255;
    // How many applications made up for bare identifiers run at once. Bringing forward another
    // ends the one longest out of the front, as the system ends idle applications when memory
    // runs short; applications the machine was seeded with are never ended.
    static constexpr std::size_t kMaxMadeUpApps = 128;

    // Installs the handlers of "/usr/bin/open" and "/usr/bin/pmset" and listens to what the
    // applications receive; `processes` and `events` must outlive this object.
    SimWorkspace(SimProcesses& processes, SimEventTap& events);

    std::optional<std::string> frontmost_bundle_id() override;
    std::vector<RunningApplication> running_applications() override;

    // Brings an application to the front (empty: none), starting it when it is not running.
    // The identifier's length is the caller's to check against kMaxBundleIdBytes.
    void set_front(const std::string& bundle_id);
    std::string front() const;
    void add_running(RunningApplication app);

    std::vector<WorkspaceEffect> effects() const;
    std::vector<WorkspaceEffect> take_effects();
    void set_observer(std::function<void(const WorkspaceEffect&)> observer);

  private:
    void record(WorkspaceEffect effect);
    ProcessOutput answer_open(const ProcessRequest& request);
    ProcessOutput answer_pmset(const ProcessRequest& request);
    void on_delivered(const Event& event);
    void start_made_up(const std::string& bundle_id);
    void end_running(const std::string& bundle_id);
    int unused_pid() const;

    mutable std::mutex mutex_;
    std::string front_;
    std::vector<RunningApplication> running_;
    std::deque<std::string> made_up_;  // least recently in front first
    std::vector<WorkspaceEffect> effects_;
    std::function<void(const WorkspaceEffect&)> observer_;
};

}  // namespace tessel_platform::sim
