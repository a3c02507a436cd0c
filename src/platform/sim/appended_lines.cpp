#include "platform/sim/appended_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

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
    unfinished_.clear();
    too_long_ = false;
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
        unfinished_.clear();
        too_long_ = false;
    } else if (size && *size > position_ &&
               ::lseek(fd, static_cast<off_t>(position_), SEEK_SET) >= 0) {
        // More than kReadPerLook is no failure: what was read is taken, the rest waits.
        if (!read_all(fd, bytes, kReadPerLook) && errno != EFBIG) bytes.clear();
    }
    ::close(fd);
    position_ += bytes.size();
    bytes_read_ += bytes.size();
    cut(bytes, lines);
    return lines;
}

void AppendedLines::cut(std::string_view bytes, std::vector<Line>& lines) {
    for (std::size_t feed; (feed = bytes.find('\n')) != std::string_view::npos;) {
        end_line(bytes.substr(0, feed), lines);
        bytes.remove_prefix(feed + 1);
    }
    if (too_long_) return;
    if (unfinished_.size() + bytes.size() > kLongestLine) {
        lines.push_back({{}, true});
        too_long_ = true;
        unfinished_.clear();
        unfinished_.shrink_to_fit();
        return;
    }
    unfinished_.append(bytes);
}

void AppendedLines::end_line(std::string_view last_part, std::vector<Line>& lines) {
    if (too_long_) {
        too_long_ = false;
    } else if (unfinished_.size() + last_part.size() > kLongestLine) {
        lines.push_back({{}, true});
    } else {
        std::string text = std::move(unfinished_);
        text.append(last_part);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back({std::move(text), false});
    }
    unfinished_.clear();
}

}  // namespace tessel_platform::sim
