#include "platform/sim/appended_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/file_text.h"

namespace tessel_platform::sim {

namespace {

// The size of the regular file open at `fd`; none for anything else.
std::optional<std::uintmax_t> regular_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(st.st_size);
}

}  // namespace

void AppendedLines::skip_present() {
    std::error_code ec;
    auto size = std::filesystem::file_size(file_, ec);
    position_ = ec ? 0 : size;
    splitter_.reset();
}

std::vector<AppendedLines::Line> AppendedLines::take() {
    std::vector<Line> lines;
    // Non-blocking: a pipe put in the file's place must not hold the reader.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return lines;
    std::string bytes;
    auto size = regular_size(fd);
    if (size && *size < position_) {
        position_ = *size;
        splitter_.reset();
    } else if (size && *size > position_ &&
               ::lseek(fd, static_cast<off_t>(position_), SEEK_SET) >= 0) {
        // More than kReadPerLook is no failure: what was read is taken, the rest waits.
        if (!read_all(fd, bytes, kReadPerLook) && errno != EFBIG) bytes.clear();
    }
    ::close(fd);
    position_ += bytes.size();
    bytes_read_ += bytes.size();
    splitter_.feed(bytes, lines);
    for (Line& line : lines)
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return lines;
}

}  // namespace tessel_platform::sim
