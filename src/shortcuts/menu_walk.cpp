#include "shortcuts/menu_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shortcuts/key_labels.h"

namespace tessel_lib::shortcuts {

namespace {

using tessel_platform::AxElement;
using tessel_platform::AxValue;

constexpr std::string_view kPathSeparator = " › ";
constexpr auto kMessagingTimeout = std::chrono::seconds(1);
constexpr auto kReadingTime = std::chrono::seconds(4);

}  // namespace

std::optional<AxValue> AxReader::copy(AxElement element, std::string_view attribute) const {
    auto value = ax.copy_attribute(element, attribute);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::string AxReader::string(AxElement element, std::string_view attribute) const {
    auto value = copy(element, attribute);
    if (auto* text = value ? std::get_if<std::string>(&*value) : nullptr) return std::move(*text);
    return {};
}

std::optional<std::int64_t> AxReader::number(AxElement element, std::string_view attribute) const {
    auto value = copy(element, attribute);
    if (!value) return std::nullopt;
    if (auto* whole = std::get_if<std::int64_t>(&*value)) return *whole;
    if (auto* real = std::get_if<double>(&*value)) {
        // 2^63 itself is out of range; everything below it converts when it has no fraction.
        constexpr double kLimit = 9223372036854775808.0;
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -kLimit &&
            *real < kLimit)
            return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::vector<AxElement> AxReader::children(AxElement element) const {
    auto value = copy(element, "AXChildren");
    if (auto* list = value ? std::get_if<std::vector<AxElement>>(&*value) : nullptr)
        return std::move(*list);
    return {};
}

std::optional<std::string> MenuWalk::item_label(AxElement element) const {
    std::string chars = reader.string(element, "AXMenuItemCmdChar");
    if (!chars.empty()) return command_char_label(chars);
    if (auto glyph = reader.number(element, "AXMenuItemCmdGlyph").value_or(0); glyph != 0)
        return glyph_label(glyph);
    auto vk = reader.number(element, "AXMenuItemCmdVirtualKey");
    if (!vk || *vk == 0) return std::nullopt;
    return key_code_label(*vk);
}

void MenuWalk::add_item(const std::string& path, ShortcutItem item) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const ShortcutGroup& g) { return g.name == path; });
    if (group == groups.end()) {
        groups.push_back({path, {std::move(item)}});
        return;
    }
    group->items.push_back(std::move(item));
}

void MenuWalk::walk(AxElement element, const std::string& path, std::uint8_t depth) {
    if (depth > kDeepest || clock.now() > deadline) return;
    for (AxElement child : reader.children(element)) {
        std::string title = reader.string(child, "AXTitle");
        bool titled_item = depth != 0 && !title.empty();
        if (titled_item) {
            if (auto label = item_label(child)) {
                auto modifiers = reader.number(child, "AXMenuItemCmdModifiers").value_or(0);
                add_item(path, {title, menu_keys_text(modifiers, *label), true});
            }
        }
        std::string child_path = titled_item ? path + std::string(kPathSeparator) + title : path;
        walk(child, child_path, static_cast<std::uint8_t>(depth + 1));
    }
}

ShortcutGroups read_menu_bar(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock,
                             std::int32_t pid) {
    ShortcutGroups groups;
    auto app = ax.create_application_element(pid);
    if (!app) return groups;
    ax.set_messaging_timeout(*app, kMessagingTimeout);
    AxReader reader{ax};
    auto bar_value = reader.copy(*app, "AXMenuBar");
    auto* bar = bar_value ? std::get_if<AxElement>(&*bar_value) : nullptr;
    if (!bar) return groups;

    MenuWalk walk{reader, clock, clock.now() + kReadingTime, groups};
    auto menus = reader.children(*bar);
    for (std::size_t i = 1; i < menus.size(); ++i) {  // the Apple menu is the system's
        std::string title = reader.string(menus[i], "AXTitle");
        if (!title.empty()) walk.walk(menus[i], title, 0);
    }
    std::erase_if(groups, [](const ShortcutGroup& g) { return g.items.empty(); });
    return groups;
}

}  // namespace tessel_lib::shortcuts
