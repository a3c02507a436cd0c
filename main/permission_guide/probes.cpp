/*
 * Maps each permission kind to a system query; disk access is judged by whether a protected
 * database can be opened.
 */
#include "probes.h"

namespace tessel_guide {

namespace {
constexpr const char* kPrivacyDatabase = "/Library/Application Support/com.apple.TCC/TCC.db";
}

bool hasFullDiskAccess(const tessel_platform::GuidePermissions& system) {
    if (system.can_open_read_only(kPrivacyDatabase)) return true;
    // The constant begins with a slash, so it can be appended directly to the home directory to
    // reach the second database.
    return system.can_open_read_only(system.home_directory() + kPrivacyDatabase);
}

bool isTrusted(const tessel_platform::GuidePermissions& system, const std::string& kind) {
    using namespace tessel_platform;
    if (kind == "fullDisk") return hasFullDiskAccess(system);
    if (kind == "screen") return system.screen_capture_preflight();
    if (kind == "inputMonitoring") {
        return system.hid_check_access(hid_request::listen_event) == hid_access::granted;
    }
    return system.accessibility_trusted();
}

}  // namespace tessel_guide
