#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tessel_platform {

Result<void> open_closed_standard_streams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lower ones are open by now, so open takes this one, the lowest free. Not
        // close-on-exec: a program started from this one gets its standard streams too.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            return error(std::string("/dev/null cannot be opened: ") + std::strerror(errno));
    }
    return {};
}

}  // namespace tessel_platform
