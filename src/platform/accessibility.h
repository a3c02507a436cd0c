// Accessibility services the key path needs: whether the process is trusted (the event tap
// needs it) and the role of the focused user-interface element of the system.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/result.h"

namespace tessel_platform {

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // AXIsProcessTrusted.
    virtual bool is_process_trusted() = 0;

    // The "AXRole" of the system-wide element's "AXFocusedUIElement", asked with the given
    // messaging time-out. An error when there is no focused element, it has no role, or the
    // application does not answer in time.
    virtual Result<std::string> focused_element_role(Duration messaging_timeout) = 0;
};

}  // namespace tessel_platform
