// A pseudo-terminal for tests of a program's terminal input: the side a person types into and
// the side the program reads, with the echo off (nobody reads it).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessel_test {

struct PseudoTerminal {
    int typed = -1;     // what is written here is typed
    int input = -1;     // the program's side
    std::string error;  // why there is none (a machine without pseudo-terminals)
};

// `input_flags`: O_CLOEXEC, or 0 for an input handed to a child.
inline PseudoTerminal open_pseudo_terminal(int input_flags = O_CLOEXEC) {
    PseudoTerminal pty;
    pty.typed = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.typed < 0 || ::grantpt(pty.typed) != 0 || ::unlockpt(pty.typed) != 0 ||
        (pty.input = ::open(::ptsname(pty.typed), O_RDWR | O_NOCTTY | input_flags)) < 0) {
        pty.error = std::string("no pseudo-terminal here: ") + std::strerror(errno);
        if (pty.typed >= 0) ::close(pty.typed);
        pty.typed = -1;
        return pty;
    }
    termios modes{};
    if (::tcgetattr(pty.input, &modes) == 0) {
        modes.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(pty.input, TCSANOW, &modes);
    }
    return pty;
}

}  // namespace tessel_test
