#include "platform/file_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessel_platform {

bool read_all(int fd, std::string& out) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    const bool read_ok = read_all(fd, text);
    ::close(fd);
    if (!read_ok) return std::nullopt;
    return text;
}

}  // namespace tessel_platform
