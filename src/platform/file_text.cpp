#include "platform/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tessel_platform {

bool read_all(int fd, std::string& out, std::size_t max_bytes) {
    char buffer[16384];
    std::size_t taken = 0;
    for (;;) {
        // One byte past the bound is enough to know the file is too large.
        const std::size_t room = max_bytes - taken;
        const std::size_t want = std::min<std::size_t>(sizeof buffer, room == 0 ? 1 : room);
        const ssize_t n = ::read(fd, buffer, want);
        if (n > 0) {
            if (static_cast<std::size_t>(n) > room) {
                errno = EFBIG;
                return false;
            }
            out.append(buffer, static_cast<std::size_t>(n));
            taken += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

namespace {

// What the opened file, whose status `result` holds, gives.
RegularFileRead::Outcome read_opened(int fd, RegularFileRead& result, std::size_t max_bytes) {
    using Outcome = RegularFileRead::Outcome;
    if (!S_ISREG(result.status.st_mode)) return Outcome::not_regular;
    const auto size = static_cast<std::uintmax_t>(result.status.st_size);
    if (size > max_bytes) return Outcome::too_large;
    // One allocation of the file's size rather than a copy at every doubling: a large file is
    // read again whenever it changes.
    result.text.reserve(static_cast<std::size_t>(size));
    if (read_all(fd, result.text, max_bytes)) return Outcome::read;
    result.error = errno;
    std::string().swap(result.text);
    // A file that grew past the bound while it was read is as large as one that was.
    return result.error == EFBIG ? Outcome::too_large : Outcome::read_failed;
}

}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    RegularFileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    if (::fstat(fd, &result.status) == 0) {
        result.outcome = read_opened(fd, result, max_bytes);
    } else {
        result.error = errno;
        result.status = {};
    }
    ::close(fd);
    return result;
}

std::optional<std::string> read_file_text(const std::filesystem::path& path,
                                          std::size_t max_bytes) {
    RegularFileRead reading = read_regular_file(path, max_bytes);
    if (reading.outcome != RegularFileRead::Outcome::read) return std::nullopt;
    return std::move(reading.text);
}

std::string why_not_read(const std::filesystem::path& path, std::size_t max_bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return "no such file";
    if (ec) return "cannot be read";
    if (status.type() != fs::file_type::regular) return "not a regular file";
    if (fs::file_size(path, ec) > max_bytes)
        return "larger than " + std::to_string(max_bytes) + " bytes";
    return "cannot be read";
}

}  // namespace tessel_platform
