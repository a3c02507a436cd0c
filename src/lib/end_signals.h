// How signals end or stop tessel: never with keys still held down as other keys.
//
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program through its normal exit, as the tray's
// quit does: the keyboard is given back, the guide it started is ended, and the status is the
// exit's own. Every other signal whose default ends the process (SIGUSR1, SIGALRM, SIGXCPU,
// the real-time ones, ...) takes the same exit, and the process then ends as that signal would
// have ended it; so it does when such a signal comes during an exit begun another way. A signal
// ignored when tessel started stays ignored (nohup, a background job).
//
// The handlers stay in place until the process ends, so however many signals come, in whatever
// order and spacing, the exit runs once and nothing cuts the release of the keys short. The way
// out of an exit that hangs comes only once the keys are let go (keys_let_go()): from then on
// another of those signals, or kGiveUpAfter without the process having ended, ends it at once.
// Before that only SIGKILL can end it.
//
// Ctrl+Z (SIGTSTP), and a background read or write of the terminal (SIGTTIN, SIGTTOU), stop
// the process as they would, after `let_go` has let go of the keys held as other keys: the
// applications never see a key held for as long as tessel is stopped, and on SIGCONT the
// engine holds nothing it let go of. A stop signal during the exit is not followed: a stopped
// exit would keep the keys until the process is continued.
#pragma once

#include <chrono>
#include <functional>

#include "platform/result.h"

namespace tessel_lib {

// Far longer than what follows the release takes (ending the guide, closing the page host,
// writing out what is left of the output, at most a second).
inline constexpr std::chrono::seconds kGiveUpAfter{5};

struct SignalActions {
    // Starts the program's exit; on a thread of the signals' own, for the first signal only.
    std::function<void()> end;
    // Lets go of the keys held as other keys, before the process stops; tessel goes on
    // remapping once continued.
    std::function<void()> let_go;
};

// From now on the signals above act as described; their handlers only pass the signal on to a
// thread of their own, which runs `actions`.
tessel_platform::Result<void> end_on_signals(SignalActions actions);

// Called by the exit once the keys are let go: the way out of a hanging exit is open from now.
void keys_let_go();

// Ends the process, giving its output a bounded time: as the signal that began the exit would
// have ended it, when that one ends a process by default; with `code` otherwise.
[[noreturn]] void end_process(int code);

}  // namespace tessel_lib
