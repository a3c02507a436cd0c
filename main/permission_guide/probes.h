// Whether the permission of a card is granted, asked of the system without a prompt.
#pragma once

#include <string>

#include "platform/guide_permissions.h"

namespace tessel_guide {

// True when the permission of that kind is granted to this process. Kinds are compared
// exactly; every kind other than "fullDisk", "screen" and "inputMonitoring" is asked as
// Accessibility. A probe cannot fail: any error answers false.
bool isTrusted(const tessel_platform::GuidePermissions& system, const std::string& kind);

// True when one of the two privacy databases opens for reading.
bool hasFullDiskAccess(const tessel_platform::GuidePermissions& system);

}  // namespace tessel_guide
