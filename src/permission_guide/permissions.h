// The two privacy permissions the program needs, with the texts the guide shows for each and
// the check that tells whether this process has it. Rebuilt on every call, so the title
// follows the system version and each check asks the system afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_lib::permission_guide {

inline constexpr std::string_view kAccessibility = "accessibility";
inline constexpr std::string_view kInputMonitoring = "inputMonitoring";

struct Permission {
    std::string_view id;
    std::string_view pane_url;
    std::string_view symbol;
    std::string_view title;
    std::string_view desc;
    std::function<bool()> check;  // true when the calling process has the permission
};

// What the list asks of the system.
struct PermissionChecks {
    std::function<bool()> accessibility_trusted;
    std::function<bool()> input_monitoring_granted;
    std::function<std::uint32_t()> os_major;  // 0 when the version is not known
};

// Accessibility first, then Input Monitoring.
std::vector<Permission> permission_list(const PermissionChecks& checks);

// The entries whose check answers false, in list order; each check runs once.
std::vector<Permission> missing_permissions(const std::vector<Permission>& list);

}  // namespace tessel_lib::permission_guide
