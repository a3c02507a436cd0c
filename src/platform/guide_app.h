// The application object and the workspace, as the permission guide program uses them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel_platform {

enum class ActivationPolicy { regular, accessory, prohibited };

struct RunningApp {
    int pid = 0;
    std::string bundle_id;
    bool operator==(const RunningApp&) const = default;
};

// The process's one application object.
class GuideApplication {
  public:
    virtual ~GuideApplication() = default;
    virtual int process_id() const = 0;
    virtual void set_activation_policy(ActivationPolicy policy) = 0;
    // Makes this program the frontmost application.
    virtual void activate(bool ignoring_other_apps) = 0;
};

class GuideWorkspace {
  public:
    virtual ~GuideWorkspace() = default;
    virtual std::vector<RunningApp> running_applications(const std::string& bundle_id) const = 0;
    virtual std::optional<RunningApp> frontmost_application() const = 0;
    // Hands the URL to the application that serves its scheme; false when none took it.
    virtual bool open_url(const std::string& url) = 0;
};

}  // namespace tessel_platform
