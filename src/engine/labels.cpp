/*
 * Builds display texts from key combos, actions and resolved rules. rule_label puts a press name
 * before each action's text, action_label picks the text by the action's variant, and key actions
 * end in combo_label, which wraps the key name in double braces.
 */
#include "engine/labels.h"

#include <fmt/format.h>

#include "engine/keys.h"
#include "engine/rules.h"
#include "platform/events.h"

namespace tessel_lib::engine {

namespace flag = tessel_platform::event_flag;

std::string combo_label(std::uint16_t key_code, std::uint64_t flags) {
    std::string label;
    if (flags & flag::kControl) label += "⌃";
    if (flags & flag::kOption) label += "⌥";
    if (flags & flag::kShift) label += "⇧";
    if (flags & flag::kCommand) label += "⌘";
    label += "{{";
    label += key_name_of_code(key_code).value_or("?");
    label += "}}";
    return label;
}

namespace {

std::string app_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/Applications/Foo.app" becomes "Foo". The loop also strips a repeated suffix, and the size
    // test keeps size() - 4 from wrapping on short names.
    while (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
        name.resize(name.size() - 4);
    }
    return name;
}

// The visitor needs an overload for each alternative of Action's variant, or std::visit does not
// compile.
struct Label {
    std::string operator()(const Action::Key& k) const { return combo_label(k.key_code, k.flags); }
    std::string operator()(const Action::App& a) const { return "打开" + app_name(a.path); }
    std::string operator()(const Action::Nothing&) const { return "什么都不做"; }
    std::string operator()(const Action::MissionControl&) const { return "调度中心"; }
    std::string operator()(const Action::Lock& l) const {
        if (l.act == "sleep") return "电脑睡眠";
        if (l.act == "screen") return "关掉屏幕";
        // Any other act is labelled as locking the screen.
        return "锁屏";
    }
};

}  // namespace

std::string action_label(const Action& action) {
    return std::visit(Label{}, action.value);
}

// A lone single press needs no press name. With a hold as well, the result reads "按一下：…；按住：…";
// with no action at all it is empty.
std::string rule_label(const ResolvedKey& resolved) {
    if (!resolved.hold && !resolved.double_) {
        return resolved.once ? action_label(*resolved.once) : std::string();
    }
    std::string label;
    auto add = [&](const char* press, const Action* action) {
        if (!action) return;
        if (!label.empty()) label += "；";
        label += fmt::format("{}：{}", press, action_label(*action));
    };
    add("按一下", resolved.once);
    add("连按两下", resolved.double_);
    add("按住", resolved.hold);
    return label;
}

}  // namespace tessel_lib::engine
