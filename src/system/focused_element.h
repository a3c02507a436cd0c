// The focused user-interface element of the system, as far as the editing habits need it.
#pragma once

#include "platform/accessibility.h"

namespace tessel_lib::system {

// Whether the focused element is a text field: "AXTextField", "AXTextArea", "AXComboBox" or
// "AXSearchField". No element, no focus, no role or no answer within 0.05 s count as false.
bool is_editing_text(tessel_platform::Accessibility& accessibility);

}  // namespace tessel_lib::system
