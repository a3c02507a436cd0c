#include "platform/sim/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace tessel_platform::sim {

namespace {

constexpr std::size_t kPiece = 64u << 10;
// How often a wait looks whether it was stopped, when no descriptor can wake it.
constexpr std::chrono::milliseconds kStopTurn{100};

// What the system answers when it refuses a descriptor for want of one.
int refuse(int result) {
    errno = EMFILE;
    return result;
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, std::vector<BoundedLine>& lines) {
    for (std::size_t feed; (feed = bytes.find('\n')) != std::string_view::npos;) {
        take_part(bytes.substr(0, feed), lines);
        if (!skipping_) lines.push_back({std::move(unfinished_), false});
        reset();
        bytes.remove_prefix(feed + 1);
    }
    take_part(bytes, lines);
}

void LineSplitter::take_part(std::string_view part, std::vector<BoundedLine>& lines) {
    if (skipping_) return;
    if (unfinished_.size() + part.size() > max_bytes_) {
        lines.push_back({{}, true});
        skipping_ = true;
        // A long line may have grown the buffer to the bound: it is given back.
        std::string().swap(unfinished_);
        return;
    }
    unfinished_.append(part);
}

std::optional<BoundedLine> LineSplitter::finish() {
    std::optional<BoundedLine> last;
    if (!skipping_ && !unfinished_.empty()) last = BoundedLine{std::move(unfinished_), false};
    reset();
    return last;
}

void LineSplitter::reset() {
    unfinished_.clear();
    skipping_ = false;
}

void LineSplitter::cut(std::vector<BoundedLine>& lines) {
    if (!skipping_) lines.push_back({{}, false, true});
    unfinished_.clear();
    skipping_ = true;
}

namespace {

bool line_input_is_stream_socket(int fd) {
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// Reads exactly `count` bytes that are known to be there (in this reader's own pipe).
bool read_known_bytes(int fd, char* into, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::read(fd, into, count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LineReader::LineReader(int fd, std::size_t max_bytes, std::function<void()> before_take,
                       Refused refused)
    : fd_(fd),
      before_take_(std::move(before_take)),
      stop_fd_(refused.wakeup ? refuse(-1) : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      splitter_(max_bytes) {
    if (stop_fd_ < 0)
        fallbacks_.push_back(std::string("no descriptor to wake a wait with (") +
                             std::strerror(errno) + "): a stop is seen within " +
                             std::to_string(kStopTurn.count()) + " ms");
    struct stat info {};
    if (::fstat(fd, &info) != 0) return;
    if (S_ISFIFO(info.st_mode)) {
        if ((refused.copy_pipe ? refuse(-1) : ::pipe2(copy_fds_, O_CLOEXEC | O_NONBLOCK)) == 0) {
            kind_ = Kind::Pipe;
            return;
        }
        fallbacks_.push_back(std::string("no pipe to look at its bytes through (") +
                             std::strerror(errno) + "): it is read a byte at a time");
        open_own_description("the pipe");
    } else if (S_ISSOCK(info.st_mode) && line_input_is_stream_socket(fd)) {
        kind_ = Kind::Socket;
    } else if (S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) >= 0) {
        kind_ = Kind::File;
    } else if (S_ISCHR(info.st_mode)) {
        open_own_description("the terminal");
    }
}

// A terminal or pipe shared with another reader: the bytes that the wait saw may be gone by
// the read. A description of its own, non-blocking, leaves the shared one as it is. (A pipe
// looked at through a copy needs none: tee and splice are told not to wait, whatever its
// description says.) Without one, a read may wait where the stop cannot reach it, which a
// person should hear of.
void LineReader::open_own_description(const char* what) {
    own_fd_ = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(),
                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own_fd_ >= 0) return;
    fallbacks_.push_back(std::string(what) + " cannot be opened again for this reader (" +
                         std::strerror(errno) +
                         "): while another program reads it too, a stop may wait for the next "
                         "line typed");
}

LineReader::~LineReader() {
    for (int fd : {stop_fd_, copy_fds_[0], copy_fds_[1], own_fd_})
        if (fd >= 0) ::close(fd);
}

void LineReader::stop() {
    stopped_.store(true);
    const std::uint64_t one = 1;
    if (stop_fd_ >= 0 && ::write(stop_fd_, &one, sizeof one) < 0) {
        // Already signalled: the counter is full, and the wait ends all the same.
    }
}

std::optional<BoundedLine> LineReader::next() {
    while (next_ == ready_.size()) {
        if (ended_) return std::nullopt;
        ready_.clear();
        next_ = 0;
        std::string_view piece;
        switch (take_piece(piece)) {
            case Got::Bytes:
                splitter_.feed(piece, ready_);
                break;
            case Got::Cut:
                splitter_.cut(ready_);
                splitter_.feed(piece, ready_);
                break;
            case Got::End:
                ended_ = true;
                if (auto last = splitter_.finish()) ready_.push_back(std::move(*last));
                break;
            case Got::Stopped:
                ended_ = true;
                splitter_.reset();
                break;
        }
    }
    return std::move(ready_[next_++]);
}

// Up to and with the first line feed of what the stream holds: the rest is left in it. Bytes
// looked at and not taken are still the stream's first ones, so the next line is found among
// them without looking again.
LineReader::Got LineReader::take_piece(std::string_view& piece) {
    for (;;) {
        if (stopped_.load()) return Got::Stopped;
        std::string_view seen(buffer_.data() + seen_at_, buffer_.size() - seen_at_);
        std::size_t feed = seen.find('\n');
        if (feed == std::string_view::npos) {
            if (!wait_readable()) return stopped_.load() ? Got::Stopped : Got::End;
            ssize_t n = look(kPiece);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return Got::End;
            seen = std::string_view(buffer_.data(), buffer_.size());
            feed = seen.find('\n');
        }
        // Without a line feed it is all of one line, taken so that its writer can go on.
        std::size_t count = feed == std::string_view::npos ? seen.size() : feed + 1;
        piece = seen.substr(0, count);
        if (before_take_) before_take_();
        const Got got = take(piece);
        if (got == Got::Bytes) {
            seen_at_ += count;
        } else {
            // What was looked at is no longer what the stream holds.
            buffer_.clear();
            seen_at_ = 0;
            piece = taken_;
        }
        return got;
    }
}

bool LineReader::wait_readable() {
    pollfd fds[2] = {{read_fd(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const nfds_t count = stop_fd_ >= 0 ? 2 : 1;
    const int turn = stop_fd_ >= 0 ? -1 : static_cast<int>(kStopTurn.count());
    for (;;) {
        int ready = ::poll(fds, count, turn);
        if (ready == 0 && stopped_.load()) return false;
        if ((ready < 0 && errno == EINTR) || ready == 0) continue;
        if (ready < 0 || fds[0].revents & POLLNVAL) return false;
        if (count == 2 && fds[1].revents != 0) return false;
        return true;
    }
}

ssize_t LineReader::look(std::size_t most) {
    ssize_t n = look_into(most);
    const int why = errno;
    buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    seen_at_ = 0;
    errno = why;
    return n;
}

ssize_t LineReader::look_into(std::size_t most) {
    buffer_.resize(most);
    switch (kind_) {
        case Kind::Pipe: {
            ssize_t n = ::tee(fd_, copy_fds_[1], most, SPLICE_F_NONBLOCK);
            if (n < 0 && errno == EINVAL) {
                // Not a pipe after all: read as anything else is.
                kind_ = Kind::Other;
                return look_into(most);
            }
            if (n > 0 &&
                !read_known_bytes(copy_fds_[0], buffer_.data(), static_cast<std::size_t>(n)))
                return -1;
            return n;
        }
        case Kind::Socket:
            return ::recv(fd_, buffer_.data(), most, MSG_PEEK | MSG_DONTWAIT);
        case Kind::File: {
            off_t at = ::lseek(fd_, 0, SEEK_CUR);
            return at < 0 ? -1 : ::pread(fd_, buffer_.data(), most, at);
        }
        case Kind::Other:
            // Taken as it is looked at, so never more than the line it belongs to. A terminal
            // in line mode gives a line in one read, so another reader of it takes all of the
            // line or none; a byte at a time, it would take the rest of a line begun here.
            return ::read(read_fd(), buffer_.data(), reads_whole_lines() ? most : 1);
    }
    return -1;
}

// Asked at each look: the mode may be changed while the program runs (stty raw).
bool LineReader::reads_whole_lines() const {
    termios modes{};
    return ::tcgetattr(fd_, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

// Another reader of the same pipe or socket (a program started on the same input beside this
// one) may take bytes between the look and the take. Nothing waits where the stop cannot reach
// it: the bytes are taken without waiting, and when none are there the wait is the poll that
// the stop ends. What was taken is compared with what was looked at; when they differ, the
// line lost bytes to the other reader, and it is told cut (answered, never applied) rather than
// handed out with a piece missing or another line's piece in it. What was taken instead is
// read on from its first line feed, where whole lines start again: the stream cannot be given
// back its bytes, so a cut also costs what was taken up to there. A reader that leaves in front
// the very bytes looked at (the same line written again) is not told apart; the line handed out
// is then still one the stream held whole. What the other reader took before this one looked
// cannot be known at all: had it taken the start of a line (a writer whose writes end inside
// lines), the rest reads as a line, as it would for any reader of a shared stream.
LineReader::Got LineReader::take(std::string_view looked_at) {
    switch (kind_) {
        case Kind::File:
            return ::lseek(fd_, static_cast<off_t>(looked_at.size()), SEEK_CUR) >= 0 ? Got::Bytes
                                                                                     : Got::End;
        case Kind::Other:
            return Got::Bytes;
        case Kind::Pipe:
        case Kind::Socket:
            break;
    }
    taken_.clear();
    while (taken_.size() < looked_at.size()) {
        if (stopped_.load()) return Got::Stopped;
        const std::size_t before = taken_.size();
        ssize_t n = take_now(looked_at.size() - before);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!wait_readable()) return stopped_.load() ? Got::Stopped : Got::End;
            continue;
        }
        // Ended or failed without the bytes looked at: the next look tells which.
        if (n <= 0) return Got::Cut;
        if (std::string_view(taken_).substr(before) !=
            looked_at.substr(before, static_cast<std::size_t>(n)))
            return Got::Cut;
    }
    return Got::Bytes;
}

ssize_t LineReader::take_now(std::size_t most) {
    const std::size_t before = taken_.size();
    taken_.resize(before + most);
    ssize_t n = -1;
    if (kind_ == Kind::Pipe) {
        n = ::splice(fd_, nullptr, copy_fds_[1], nullptr, most, SPLICE_F_NONBLOCK);
        if (n > 0 &&
            !read_known_bytes(copy_fds_[0], taken_.data() + before, static_cast<std::size_t>(n)))
            n = -1;
    } else {
        n = ::recv(fd_, taken_.data() + before, most, MSG_DONTWAIT);
    }
    const int why = errno;
    taken_.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    errno = why;
    return n;
}

}  // namespace tessel_platform::sim
