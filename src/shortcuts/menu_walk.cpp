/*
 * Walks an application's menu bar depth first and collects the titled items that have a shortcut,
 * grouped by the path of menus leading to them. read_menu_bar sets the time limits and starts one
 * walk for each titled menu; ElementAttributes fetches what a step needs in one message, and
 * AxReader refuses further messages once the deadline has passed. A walk cut short keeps the items
 * gathered so far.
 */
#include "shortcuts/menu_walk.h"

#include <algorithm>

#include "platform/json_number.h"
#include "shortcuts/key_labels.h"

namespace tessel_lib::shortcuts {

namespace {

using tessel_platform::AxElement;
using tessel_platform::AxValue;

constexpr std::string_view kPathSeparator = " › ";
// Bounds a single message, while kReadingTime bounds the whole reading. The deadline is tested
// before a message goes out, so one sent just under 4 s can stretch the reading to about 5 s.
constexpr auto kMessagingTimeout = std::chrono::seconds(1);
constexpr auto kReadingTime = std::chrono::seconds(4);
constexpr std::string_view kTimedOut = "kAXErrorCannotComplete";

constexpr std::string_view kTitle = "AXTitle";
constexpr std::string_view kChildren = "AXChildren";
constexpr std::string_view kCmdChar = "AXMenuItemCmdChar";
constexpr std::string_view kCmdGlyph = "AXMenuItemCmdGlyph";
constexpr std::string_view kCmdVirtualKey = "AXMenuItemCmdVirtualKey";
constexpr std::string_view kCmdModifiers = "AXMenuItemCmdModifiers";

// What the walk reads of a child at each depth: a menu's children at depth 0, an item's
// shortcut below it, and no children where the walk would not go down to them.
constexpr std::string_view kMenuNames[] = {kTitle, kChildren};
// kChildren must stay last, because kDeepestItemNames takes the first five names to leave it out.
constexpr std::string_view kItemNames[] = {kTitle,         kCmdChar,      kCmdGlyph,
                                           kCmdVirtualKey, kCmdModifiers, kChildren};
constexpr std::span<const std::string_view> kDeepestItemNames(kItemNames, 5);

std::span<const std::string_view> names_at(std::uint8_t depth) {
    if (depth == 0) return kMenuNames;
    // The child's own children would be walked at depth + 1, which walk() refuses beyond kDeepest,
    // so asking for them would be wasted.
    if (depth + 1 > MenuWalk::kDeepest) return kDeepestItemNames;
    return kItemNames;
}

// A value of another type counts as missing and gives an empty text, as no value does.
std::string text_of(std::optional<AxValue> value) {
    if (auto* text = value ? std::get_if<std::string>(&*value) : nullptr) return std::move(*text);
    return {};
}

std::optional<std::int64_t> number_of(const std::optional<AxValue>& value) {
    if (!value) return std::nullopt;
    if (auto* whole = std::get_if<std::int64_t>(&*value)) return *whole;
    // Numbers may also arrive as doubles; these go through whole_int64, which can yield no number.
    if (auto* real = std::get_if<double>(&*value)) return tessel_platform::whole_int64(*real);
    return std::nullopt;
}

std::vector<AxElement> elements_of(std::optional<AxValue> value) {
    if (auto* list = value ? std::get_if<std::vector<AxElement>>(&*value) : nullptr)
        return std::move(*list);
    return {};
}

}  // namespace

std::string menu_title(std::string title) {
    return tessel_platform::shown_text(std::move(title));
}

std::optional<AxValue> AxReader::copy(AxElement element, std::string_view attribute) const {
    if (late()) {
        // Tells a read refused for lack of time from an attribute the element does not have; both
        // return nothing.
        withheld = true;
        return std::nullopt;
    }
    auto value = ax.copy_attribute(element, attribute);
    if (!value) return std::nullopt;
    return std::move(*value);
}

tessel_platform::Result<std::vector<tessel_platform::Result<AxValue>>> AxReader::copy_all(
    AxElement element, std::span<const std::string_view> names) const {
    if (late()) {
        withheld = true;
        return tessel_platform::error(std::string(kPastDeadline));
    }
    return ax.copy_attributes(element, names);
}

std::string AxReader::string(AxElement element, std::string_view attribute) const {
    return text_of(copy(element, attribute));
}

std::optional<std::int64_t> AxReader::number(AxElement element, std::string_view attribute) const {
    return number_of(copy(element, attribute));
}

std::vector<AxElement> AxReader::children(AxElement element) const {
    return elements_of(copy(element, kChildren));
}

// The batch ends in one of three ways: a result for each name, a timeout or passed deadline that
// marks each name as missing, or another error that leaves values_ empty, so that take() asks for
// the names one at a time.
ElementAttributes::ElementAttributes(const AxReader& reader, AxElement element,
                                     std::span<const std::string_view> names)
    : reader_(reader), element_(element), names_(names) {
    auto values = reader.copy_all(element, names);
    if (values) {
        values_ = std::move(*values);
    } else if (values.error() == kTimedOut || values.error() == kPastDeadline) {
        // Asked one by one, each would time out (or be held back) the same way: all of them
        // are missing.
        values_.emplace(names.size(), tessel_platform::error(values.error()));
    }
}

// Moves the value out, so a name should be taken once per object. A name outside the batch costs a
// message of its own.
std::optional<AxValue> ElementAttributes::take(std::string_view name) {
    auto at = std::find(names_.begin(), names_.end(), name);
    if (!values_ || at == names_.end()) return reader_.copy(element_, name);
    auto& value = (*values_)[static_cast<std::size_t>(at - names_.begin())];
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::string ElementAttributes::string(std::string_view name) {
    return text_of(take(name));
}

std::optional<std::int64_t> ElementAttributes::number(std::string_view name) {
    return number_of(take(name));
}

std::vector<AxElement> ElementAttributes::children() {
    return elements_of(take(kChildren));
}

std::optional<std::string> MenuWalk::item_label(ElementAttributes& item) const {
    std::string chars = item.string(kCmdChar);
    // A command character settles the matter even when it has no label; the glyph and key code are
    // not tried after it. Zero in either of those means unset: no character, glyph 0 and key code
    // 122 give "F1".
    if (!chars.empty()) return command_char_label(chars);
    if (auto glyph = item.number(kCmdGlyph).value_or(0); glyph != 0) return glyph_label(glyph);
    auto vk = item.number(kCmdVirtualKey);
    if (!vk || *vk == 0) return std::nullopt;
    return key_code_label(*vk);
}

// Groups are matched by path text and keep the order in which their first item was met, so two
// menus with the same path share a group.
void MenuWalk::add_item(const std::string& path, ShortcutItem item) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const ShortcutGroup& g) { return g.name == path; });
    if (group == groups.end()) {
        groups.push_back({path, {std::move(item)}});
        return;
    }
    group->items.push_back(std::move(item));
}

void MenuWalk::walk(ElementAttributes& element, const std::string& path, std::uint8_t depth) {
    // Tested before children(), which at this depth would send a separate message for a name the
    // batch left out.
    if (depth > kDeepest || late()) return;
    for (AxElement child : element.children()) {
        if (late()) return;
        ElementAttributes attributes(reader, child, names_at(depth));
        std::string title = menu_title(attributes.string(kTitle));
        // Children at depth 0 are the menus themselves and are never listed as items, even when
        // they have a title.
        bool titled_item = depth != 0 && !title.empty();
        if (titled_item) {
            if (auto label = item_label(attributes)) {
                auto modifiers = attributes.number(kCmdModifiers).value_or(0);
                // A withheld modifiers read would fall back to 0 and show a plain "⌘", which could
                // be the wrong shortcut, so the item is dropped.
                if (reader.withheld) return;  // this item's reads were cut short
                add_item(path, {title, menu_keys_text(modifiers, *label), true});
            }
        }
        // Untitled elements pass the path on unchanged. Under "File", an item "Export" is listed
        // in group "File", and the items of its submenu in "File › Export".
        std::string child_path = titled_item ? path + std::string(kPathSeparator) + title : path;
        walk(attributes, child_path, static_cast<std::uint8_t>(depth + 1));
    }
}

ShortcutGroups read_menu_bar(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock,
                             std::int32_t pid) {
    ShortcutGroups groups;
    auto app = ax.create_application_element(pid);
    if (!app) return groups;
    // Set before the first message, so that an application that does not answer cannot hold up the
    // menu bar request for longer.
    ax.set_messaging_timeout(*app, kMessagingTimeout);
    // From the first message on: the menu bar's own message may be slow too.
    AxReader reader{ax, ReadingDeadline{clock, clock.now() + kReadingTime}};
    auto bar_value = reader.copy(*app, "AXMenuBar");
    // Points into bar_value, which therefore has to stay alive while bar is used.
    auto* bar = bar_value ? std::get_if<AxElement>(&*bar_value) : nullptr;
    if (!bar) return groups;

    MenuWalk walk{reader, groups};
    auto menus = reader.children(*bar);
    // Starting at 1 also copes with an empty list. The time is tested before each menu, so the
    // remaining ones are skipped once it has run out.
    for (std::size_t i = 1; i < menus.size() && !walk.late();
         ++i) {  // the Apple menu is the system's
        ElementAttributes menu(reader, menus[i], kMenuNames);
        std::string title = menu_title(menu.string(kTitle));
        if (!title.empty()) walk.walk(menu, title, 0);
    }
    std::erase_if(groups, [](const ShortcutGroup& g) { return g.items.empty(); });
    return groups;
}

}  // namespace tessel_lib::shortcuts
