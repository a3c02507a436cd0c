/*
 * Follows a growing file by a byte position and the last bytes read before it. Each take() opens
 * the path anew, checks that it still leads to the same file, reads on from the position and feeds
 * the new bytes to the splitter, which holds an unfinished line until a later look completes it.
 * When the check fails, position, tail and splitter are reset together, so no half line of the old
 * file is joined to the new one.
 */
#include "platform/sim/appended_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_text.h"

namespace tessel_platform::sim {

namespace {

// The followed file as fstat tells it; none when `fd` is not a regular file.
struct FollowedFile {
    std::uintmax_t device;
    std::uintmax_t inode;
    std::uintmax_t size;
};

std::optional<FollowedFile> followed_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FollowedFile{static_cast<std::uintmax_t>(st.st_dev),
                        static_cast<std::uintmax_t>(st.st_ino),
                        static_cast<std::uintmax_t>(st.st_size)};
}

// Non-blocking: a pipe put in the file's place must not hold the reader.
int open_followed(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Whether the file holds `bytes` at `offset`.
bool holds_at(int fd, const std::string& bytes, std::uintmax_t offset) {
    std::string found(bytes.size(), '\0');
    std::size_t got = 0;
    while (got < found.size()) {
        ssize_t n =
            ::pread(fd, found.data() + got, found.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // The file ends before all the bytes were found, or cannot be read: no match.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return found == bytes;
}

}  // namespace

void AppendedLines::start_over(std::optional<Identity> identity) {
    identity_ = identity;
    position_ = 0;
    tail_.clear();
    splitter_.reset();
}

bool AppendedLines::same_file(int fd, const Identity& identity, std::uintmax_t size) const {
    // With nothing read yet the tail is empty and matches anything, so identity and size decide
    // alone.
    return identity_ == identity && size >= position_ &&
           holds_at(fd, tail_, position_ - tail_.size());
}

std::string AppendedLines::read_on(int fd, std::uintmax_t size) {
    std::string bytes;
    // A failed read leaves position_ where it was, so the same bytes are tried again at the next
    // look.
    if (size > position_ && ::lseek(fd, static_cast<off_t>(position_), SEEK_SET) >= 0) {
        // More than kReadPerLook is no failure: what was read is taken, the rest waits.
        if (!read_all(fd, bytes, kReadPerLook) && errno != EFBIG) bytes.clear();
    }
    position_ += bytes.size();
    tail_ += std::string_view(bytes).substr(bytes.size() - std::min(bytes.size(), kTailKept));
    // With 64 bytes kept and 10 new ones the tail is 74 long, and the oldest 10 go.
    tail_.erase(0, tail_.size() - std::min(tail_.size(), kTailKept));
    return bytes;
}

void AppendedLines::skip_present() {
    const int fd = open_followed(file_);
    auto present = fd >= 0 ? followed_file(fd) : std::nullopt;
    start_over(present ? std::optional(Identity{present->device, present->inode}) : std::nullopt);
    if (present && present->size > 0) {
        // A file of 200 bytes is read from 136, which brings position_ to 200; the bytes go into
        // the tail but not to the splitter, so no line comes of them.
        position_ = present->size - std::min<std::uintmax_t>(present->size, kTailKept);
        read_on(fd, present->size);  // the last bytes, to know the file again
    }
    if (fd >= 0) ::close(fd);
    more_waiting_ = false;
}

std::vector<AppendedLines::Line> AppendedLines::take() {
    std::vector<Line> lines;
    more_waiting_ = false;
    const int fd = open_followed(file_);
    auto now = fd >= 0 ? followed_file(fd) : std::nullopt;
    if (!now) {
        if (fd >= 0) ::close(fd);
        start_over(std::nullopt);
        return lines;
    }
    const Identity identity{now->device, now->inode};
    if (!same_file(fd, identity, now->size)) start_over(identity);
    std::string bytes = read_on(fd, now->size);
    ::close(fd);
    bytes_read_ += bytes.size();
    more_waiting_ = position_ < now->size;
    splitter_.feed(bytes, lines);
    for (Line& line : lines)
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return lines;
}

}  // namespace tessel_platform::sim
