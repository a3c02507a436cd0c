// The lines exchanged with the main program over standard input and output: the setup line
// and the commands it reads, the event lines it writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/guide_windows.h"

namespace tessel_guide {

using tessel_platform::Point;
using tessel_platform::Rect;
using tessel_platform::Size;

struct Item {
    std::string kind;
    std::string paneUrl;
    std::optional<std::string> symbol;
    std::string title;
    std::string desc;
};

struct Texts {
    std::string title;
    std::string why;
    std::string start;
    std::string allow;
    std::string waiting;
    std::string done;
    std::string allDone;
    std::string later;
    std::string footnote;
    std::string dragHint;
    std::string dragSub;
    std::string already;
    std::string relaunch;
    std::string relaunchHint;
};

struct Setup {
    std::string appPath;
    std::optional<Rect> anchor;  // top-left origin
    std::vector<Item> items;
    Texts texts;
};

// None when the line is not a usable setup: not JSON, not an object, a required member
// missing or of the wrong type, or no items.
std::optional<Setup> decodeSetup(std::string_view line);

struct Command {
    enum class Name { focus, relaunch };
    Name name;
    std::optional<std::string> kind;  // relaunch only: the member "kind" when it is a text
};

// None for a line to skip.
std::optional<Command> parseCommand(std::string_view line);

// The compact line of an event object (without the line feed), with every forward slash
// escaped the way the platform's writer does it; none when it cannot be serialised (a text
// that is not valid UTF-8).
std::optional<std::string> encodeEvent(const nlohmann::json& event);

}  // namespace tessel_guide
