/*
 * Reads this process's open descriptors from /proc/self/fd and adds FD_CLOEXEC to those that lack
 * it.
 */
#include "lib/descriptors.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <vector>

namespace tessel_lib {

int mark_descriptors_close_on_exec() {
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            // The "." and ".." entries parse to 0, so they drop out along with the three standard
            // streams.
            if (fd > 2 && fd != own) fds.push_back(fd);
        }
        ::closedir(dir);
    }
    int changed = 0;
    for (int fd : fds) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC)) continue;
        if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0) ++changed;
    }
    return changed;
}

}  // namespace tessel_lib
