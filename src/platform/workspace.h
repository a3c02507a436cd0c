// The workspace: which application is in front, and the effects that the program's actions have
// on the machine (an application opened, Mission Control, the screen locked, the computer or the
// display put to sleep).
//
// The program reaches these effects through the system tools (`open`, `pmset`) and the system's
// own shortcuts (Control+Command+Q locks the screen), as a real machine would; the record below
// is how a machine reports what happened, so that tests and the scenario runner can see it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel_platform {

enum class WorkspaceEffectKind {
    ApplicationOpened,  // `detail`: the name or path that was asked for
    MissionControl,
    ScreenLocked,
    SystemSleep,
    DisplaySleep,
    ApplicationQuit,  // `detail`: the bundle identifier of the application told to quit
};

struct WorkspaceEffect {
    WorkspaceEffectKind kind;
    std::string detail;
    bool operator==(const WorkspaceEffect&) const = default;
};

struct RunningApplication {
    std::string bundle_id;  // empty when the application has none
    std::string name;
    std::string path;  // POSIX path of the ".app" bundle
    int pid = 0;
    // NSApplicationActivationPolicy: 0 regular (a Dock icon), 1 accessory, 2 prohibited.
    int activation_policy = 0;
    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
  public:
    virtual ~Workspace() = default;

    // The bundle identifier of the front application; none when there is no front application
    // or it has no bundle identifier.
    virtual std::optional<std::string> frontmost_bundle_id() = 0;
    virtual std::vector<RunningApplication> running_applications() = 0;
};

}  // namespace tessel_platform
