/*
 * Pairs fixed texts with the caller's check functions, and filters the list by running them.
 * Building the list asks the system only for its version.
 */
#include "permission_guide/permissions.h"

namespace tessel_lib::permission_guide {

namespace {

// From this major version on, System Settings names the Accessibility list differently.
constexpr std::uint32_t kRenamedAccessibilityFrom = 27;

}  // namespace

std::vector<Permission> permission_list(const PermissionChecks& checks) {
    // An unknown version counts as 0 and so gets the older title, as 26 does; 27 gets the new one.
    const std::uint32_t major = checks.os_major ? checks.os_major() : 0;
    return {
        {kAccessibility,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
         "keyboard", major >= kRenamedAccessibilityFrom ? "设备控制和数据访问" : "辅助功能",
         "让Keyloft能把你按的键换成别的键", checks.accessibility_trusted},
        {kInputMonitoring,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent", "eye",
         "输入监控", "让Keyloft知道你按了哪个键、点了哪个鼠标键", checks.input_monitoring_granted},
    };
}

// An entry without a check function counts as missing, so a permission that cannot be queried is
// still offered.
std::vector<Permission> missing_permissions(const std::vector<Permission>& list) {
    std::vector<Permission> missing;
    for (const auto& permission : list)
        if (!permission.check || !permission.check()) missing.push_back(permission);
    return missing;
}

}  // namespace tessel_lib::permission_guide
