/*
 * Decides from a single role query whether the user is typing into a text element.
 */
#include "system/focused_element.h"

#include <array>
#include <string_view>

namespace tessel_lib::system {

bool is_editing_text(tessel_platform::Accessibility& accessibility) {
    static constexpr std::array<std::string_view, 4> kTextRoles{"AXTextField", "AXTextArea",
                                                                "AXComboBox", "AXSearchField"};
    auto role = accessibility.focused_element_role(std::chrono::milliseconds(50));
    if (!role) return false;
    for (std::string_view text_role : kTextRoles) {
        // The whole role must match, case included; a longer role that merely begins with one of
        // these gives false.
        if (*role == text_role) return true;
    }
    return false;
}

}  // namespace tessel_lib::system
