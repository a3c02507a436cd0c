// The walk through an application's menu bar: every item with a shortcut becomes a
// ShortcutItem in the group of its menu path ("File › Open Recent").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/utf8.h"
#include "shortcuts/records.h"

namespace tessel_lib::shortcuts {

inline constexpr std::size_t kLongestTitle = tessel_platform::kLongestShownText;

// `title` cut to kLongestTitle bytes, as every shown text is (tessel_platform::shown_text).
std::string menu_title(std::string title);

// What a read that the deadline held back gives instead of a value.
inline constexpr std::string_view kPastDeadline = "past the reading deadline";

// The moment after which no more messages go to the application being read.
struct ReadingDeadline {
    tessel_platform::Clock& clock;
    tessel_platform::Instant at;

    bool passed() const { return clock.now() > at; }
};

// Attribute reads that count a failure or a value of another type as missing. With a deadline,
// the deadline is tested before every message: one that would go later is not sent, its value
// is missing, and `withheld` says so. Each message may wait for a slow application, so testing
// it less often (per element, say) lets a read run several messages past it.
struct AxReader {
    tessel_platform::Accessibility& ax;
    std::optional<ReadingDeadline> deadline = std::nullopt;
    mutable bool withheld = false;

    // Whether the next message would go after the deadline (and so will not go).
    bool late() const { return deadline && deadline->passed(); }
    // ax_copy_attribute
    std::optional<tessel_platform::AxValue> copy(tessel_platform::AxElement element,
                                                 std::string_view attribute) const;
    // Several attributes in one message (AXUIElementCopyMultipleAttributeValues); past the
    // deadline, the error kPastDeadline without a message.
    tessel_platform::Result<std::vector<tessel_platform::Result<tessel_platform::AxValue>>>
    copy_all(tessel_platform::AxElement element, std::span<const std::string_view> names) const;
    // ax_string: the empty text unless the value is text.
    std::string string(tessel_platform::AxElement element, std::string_view attribute) const;
    // ax_number: a whole number, or a fraction that converts exactly.
    std::optional<std::int64_t> number(tessel_platform::AxElement element,
                                       std::string_view attribute) const;
    // ax_children
    std::vector<tessel_platform::AxElement> children(tessel_platform::AxElement element) const;
};

// The attributes of one element that the walk uses. They are asked for together, in one
// message; where the element refuses that, each is read by itself when it is first used, so
// the walk sees the same values either way. Past the reader's deadline they are all missing.
class ElementAttributes {
  public:
    ElementAttributes(const AxReader& reader, tessel_platform::AxElement element,
                      std::span<const std::string_view> names);

    std::string string(std::string_view name);
    std::optional<std::int64_t> number(std::string_view name);
    std::vector<tessel_platform::AxElement> children();

  private:
    std::optional<tessel_platform::AxValue> take(std::string_view name);

    const AxReader& reader_;
    tessel_platform::AxElement element_;
    std::span<const std::string_view> names_;
    // The answer to the message for all of them; none: the element refused it.
    std::optional<std::vector<tessel_platform::Result<tessel_platform::AxValue>>> values_;
};

struct MenuWalk {
    const AxReader& reader;
    ShortcutGroups& groups;

    static constexpr std::uint8_t kDeepest = 5;

    // walk_menu, on an element whose attributes were asked for. Ends at the reader's deadline;
    // an item whose reads the deadline cut short is left out, not listed with what it had.
    void walk(ElementAttributes& element, const std::string& path, std::uint8_t depth);
    bool late() const { return reader.late(); }

  private:
    std::optional<std::string> item_label(ElementAttributes& item) const;
    void add_item(const std::string& path, ShortcutItem item);
};

// The groups of one application's menu bar (the Apple menu and untitled menus left out, and
// groups without items dropped); empty when the application cannot be read.
ShortcutGroups read_menu_bar(tessel_platform::Accessibility& ax, tessel_platform::Clock& clock,
                             std::int32_t pid);

}  // namespace tessel_lib::shortcuts
