// Accessibility services: whether the process is trusted (the event tap needs it), the role of
// the focused user-interface element of the system, and the elements of other applications
// (their menu bars, read by the shortcut cheat sheet).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"

namespace tessel_platform {

// An element of another application's user interface. `node` 0 is the application itself.
struct AxElement {
    std::int32_t pid = 0;
    std::uint32_t node = 0;
    bool operator==(const AxElement&) const = default;
};

// An attribute's value: text, an integer or fractional number, one element, or a list of them.
using AxValue = std::variant<std::string, std::int64_t, double, AxElement, std::vector<AxElement>>;

class Accessibility {
  public:
    virtual ~Accessibility() = default;

    // AXIsProcessTrusted.
    virtual bool is_process_trusted() = 0;

    // The "AXRole" of the system-wide element's "AXFocusedUIElement", asked with the given
    // messaging time-out. An error when there is no focused element, it has no role, or the
    // application does not answer in time.
    virtual Result<std::string> focused_element_role(Duration messaging_timeout) = 0;

    // AXUIElementCreateApplication; none when the process cannot be reached.
    virtual std::optional<AxElement> create_application_element(std::int32_t) {
        return std::nullopt;
    }
    // AXUIElementSetMessagingTimeout: how long each later message to the element's
    // application may wait for its answer.
    virtual void set_messaging_timeout(AxElement, Duration) {}
    // AXUIElementCopyAttributeValue: an error when the attribute is missing, has no value, or
    // the application does not answer within the messaging time-out.
    virtual Result<AxValue> copy_attribute(AxElement, std::string_view) {
        return error("kAXErrorAPIDisabled");
    }
    // AXUIElementCopyMultipleAttributeValues: the values of several attributes of one element
    // in a single message, in the order asked, each a value or the error that reading it alone
    // would give. An error as a whole when the element refuses the message or the application
    // does not answer in time.
    virtual Result<std::vector<Result<AxValue>>> copy_attributes(
        AxElement, std::span<const std::string_view>) {
        return error("kAXErrorAPIDisabled");
    }
};

}  // namespace tessel_platform
