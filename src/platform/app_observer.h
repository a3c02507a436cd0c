// The workspace's front-application notifications: the system tells an observer on the main
// thread whenever another application is activated. An observer may not be installable (no
// notification center); the program then asks for the front application itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessel_platform {

// The activated application as the notification's user info names it.
struct ActivatedApplication {
    std::optional<std::string> bundle_identifier;  // none for a program without a bundle id
    std::int32_t pid = 0;
    bool operator==(const ActivatedApplication&) const = default;
};

// One activation notification. Any level of it may be missing, as with the system's own
// dictionaries: no user info, or user info without the application entry.
struct AppActivationNotification {
    bool has_user_info = true;
    std::optional<ActivatedApplication> application;
    bool operator==(const AppActivationNotification&) const = default;
};

class AppObserver {
  public:
    using Handler = std::function<void(const AppActivationNotification&)>;

    virtual ~AppObserver() = default;
    // Adds `handler` for every later activation, called on the main thread; an observer stays
    // for the life of the process. False when the workspace has no notification center, in
    // which case nothing is registered.
    virtual bool add_activation_observer(Handler handler) = 0;
};

}  // namespace tessel_platform
