// The front application: asking the workspace which one it is, and the observer that the
// workspace tells on the main thread whenever another application is activated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/app_observer.h"
#include "platform/workspace.h"

namespace tessel_lib::system {

// The front application's bundle identifier; none when there is no front application or it
// has no bundle identifier.
std::optional<std::string> frontmost_bundle_id(tessel_platform::Workspace& workspace);

// The front application's process identifier, none when no front application is known.
std::optional<std::int32_t> frontmost_pid(tessel_platform::Workspace& workspace);

// Receives the bundle identifier of each activated application. The setup step hands over the
// front-application callback slot's reader: a report before the slot is filled is dropped.
using FrontAppReport = std::function<void(std::string bundle_id)>;

// The observer's body, on the main thread: reports the activated application's bundle
// identifier; a notification without user info, application or identifier is ignored.
void app_activated(const tessel_platform::AppActivationNotification& notification,
                   const FrontAppReport& report);

// Registers the observer for the rest of the process; false when the workspace has no
// notification center (the main poll loop then asks for the front application itself).
bool install_front_app_observer(tessel_platform::AppObserver& observer, FrontAppReport report);

}  // namespace tessel_lib::system
