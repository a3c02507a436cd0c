// What a resolved rule does, and how a single key press is told apart from a hold and a double
// press.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

namespace tessel_lib::engine {

struct Action {
    struct Key {
        std::uint16_t key_code = 0;
        std::uint64_t flags = 0;
        bool operator==(const Key&) const = default;
    };
    struct App {
        std::string path;
        bool operator==(const App&) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct MissionControl {
        bool operator==(const MissionControl&) const = default;
    };
    struct Lock {
        std::string act;  // "sleep", "screen", anything else locks the screen
        bool operator==(const Lock&) const = default;
    };

    std::variant<Key, App, Nothing, MissionControl, Lock> value;

    bool operator==(const Action&) const = default;
};

enum class PressKind { Tap = 0, Hold = 1, Double = 2 };

// The log form: Key(8, 1048576), App("/Applications/Safari.app"), Nothing, MissionControl,
// Lock("sleep"); texts are quoted with \" \\ \n \r \t \0 and \u{..} for other controls.
std::string action_debug_text(const Action& action);

// The same, appended to a buffer that keeps short texts on the stack (for the tap thread).
using TextBuffer = fmt::basic_memory_buffer<char, 512>;
void append_action_debug_text(TextBuffer& out, const Action& action);
// "None", or "Some(" followed by the action's log form and ")".
void append_action_debug_text(TextBuffer& out, const Action* action);

}  // namespace tessel_lib::engine
