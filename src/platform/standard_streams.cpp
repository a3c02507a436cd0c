#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessel_platform {

namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) >= 0 || errno != EBADF;
}

const char* name_of(int fd) {
    return fd == STDIN_FILENO    ? "standard input"
           : fd == STDOUT_FILENO ? "standard output"
                                 : "standard error";
}

Result<void> open_each_closed(const char* null_device) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (is_open(fd)) continue;
        // The lower ones are open by now, so open takes this one, the lowest free. Not
        // close-on-exec: a program started from this one gets its standard streams too.
        if (::open(null_device, fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return error(std::string(name_of(fd)) + " is closed, and " + null_device +
                         " cannot be opened in its place: " + std::strerror(errno));
    }
    return {};
}

// Standard error may be the very stream that stayed closed; a person may still read the
// output. Nothing else was opened, so neither descriptor can be some file of the program.
void say_where_seen(const std::string& message) {
    const std::string line = message + "\n";
    for (int fd : {STDERR_FILENO, STDOUT_FILENO}) {
        if (!is_open(fd)) continue;
        if (::write(fd, line.data(), line.size()) < 0) {
            // Nobody to tell: the exit status is all that is left.
        }
        return;
    }
}

}  // namespace

Result<void> open_closed_standard_streams(const char* null_device) {
    auto opened = open_each_closed(null_device);
    if (!opened) say_where_seen(opened.error());
    return opened;
}

}  // namespace tessel_platform
