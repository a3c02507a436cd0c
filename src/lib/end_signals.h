// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program through its normal exit, as the tray's
// quit does: the keyboard is given back and the guide it started is ended, instead of the
// process simply vanishing with them.
#pragma once

#include <functional>

#include "platform/result.h"

namespace tessel_lib {

// From now on each of those signals calls `end` on a thread of its own. A second one ends the
// process at once, for a program whose exit is stuck.
tessel_platform::Result<void> end_on_signals(std::function<void()> end);

}  // namespace tessel_lib
