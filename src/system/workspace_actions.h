// What the actions of the key path do to the machine: open an application (or Mission Control)
// with `open`, start other system tools, and toggle the Caps Lock state of the HID system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/event_tap.h"
#include "platform/process.h"

namespace tessel_lib::system {

// Starts "/usr/bin/open -a <name or path>" without waiting; an empty text opens nothing. The
// text is one argument of its own, never part of a shell line.
void open_app(tessel_platform::ProcessRunner& processes, std::string_view name_or_path);

// Starts a tool without waiting for it; a failure to start is ignored.
void run_program(tessel_platform::ProcessRunner& processes, std::string path,
                 std::vector<std::string> args);

// Inverts the Caps Lock state of the HID system; a missing service leaves it as it is.
void toggle_caps_lock(tessel_platform::EventTap& events);

}  // namespace tessel_lib::system
