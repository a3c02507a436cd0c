// Every platform service the permission guide program uses, handed to it as one bundle.
#pragma once

#include "platform/guide_app.h"
#include "platform/guide_drag.h"
#include "platform/guide_permissions.h"
#include "platform/guide_windows.h"

namespace tessel_platform {

struct GuidePlatform {
    GuideApplication& app;
    GuideWorkspace& workspace;
    GuideWindowServer& windows;
    GuidePermissions& permissions;
    GuideDrag& drag;
};

}  // namespace tessel_platform
