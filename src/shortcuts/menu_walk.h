// The walk through an application's menu bar: every item with a shortcut becomes a
// ShortcutItem in the group of its menu path ("File › Open Recent").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "shortcuts/records.h"

namespace tessel_lib::shortcuts {

// Attribute reads that count a failure or a value of another type as missing.
struct AxReader {
    tessel_platform::Accessibility& ax;

    // ax_copy_attribute
    std::optional<tessel_platform::AxValue> copy(tessel_platform::AxElement element,
                                                 std::string_view attribute) const;
    // ax_string: the empty text unless the value is text.
    std::string string(tessel_platform::AxElement element, std::string_view attribute) const;
    // ax_number: a whole number, or a fraction that converts exactly.
    std::optional<std::int64_t> number(tessel_platform::AxElement element,
                                       std::string_view attribute) const;
    // ax_children
    std::vector<tessel_platform::AxElement> children(tessel_platform::AxElement element) const;
};

struct MenuWalk {
    const AxReader& reader;
    tessel_platform::Clock& clock;
    tessel_platform::Instant deadline;
    ShortcutGroups& groups;

    static constexpr std::uint8_t kDeepest = 5;

    // walk_menu
    void walk(tessel_platform::AxElement element, const std::string& path, std::uint8_t depth);

  private:
    std::optional<std::string> item_label(tessel_platform::AxElement element) const;
    void add_item(const std::string& path, ShortcutItem item);
};

// The groups of one application's menu bar (the Apple menu and untitled menus left out, and
// groups without items dropped); empty when the application cannot be read.
ShortcutGroups read_menu_bar(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock,
                             std::int32_t pid);

}  // namespace tessel_lib::shortcuts
