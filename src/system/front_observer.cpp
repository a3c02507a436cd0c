/*
 * Answers which application is in front, and passes activations on to a callback that the
 * registered observer owns.
 */
#include "system/front_observer.h"

namespace tessel_lib::system {

std::optional<std::string> frontmost_bundle_id(tessel_platform::Workspace& workspace) {
    auto bundle = workspace.frontmost_bundle_id();
    if (!bundle || bundle->empty()) return std::nullopt;
    return bundle;
}

std::optional<std::int32_t> frontmost_pid(tessel_platform::Workspace& workspace) {
    auto bundle = frontmost_bundle_id(workspace);
    if (!bundle) return std::nullopt;
    // The workspace names the front application by bundle identifier only, so the process is
    // looked up among the running ones; if several share the identifier, the first listed is
    // taken.
    for (const auto& app : workspace.running_applications())
        if (app.bundle_id == *bundle) return static_cast<std::int32_t>(app.pid);
    return std::nullopt;
}

void app_activated(const tessel_platform::AppActivationNotification& notification,
                   const FrontAppReport& report) {
    if (!notification.has_user_info || !notification.application) return;
    const auto& bundle = notification.application->bundle_identifier;
    // Calling an empty std::function would throw, so the callback is tested along with the
    // identifier.
    if (!bundle || !report) return;
    report(*bundle);
}

bool install_front_app_observer(tessel_platform::AppObserver& observer, FrontAppReport report) {
    return observer.add_activation_observer(
        [report = std::move(report)](const tessel_platform::AppActivationNotification& n) {
            app_activated(n, report);
        });
}

}  // namespace tessel_lib::system
