/*
 * Splits the bytes of a file descriptor into lines, with one buffer kept between calls. Reading a
 * line searches the buffered bytes and refills until a line feed turns up. A refill first drops
 * the bytes already handed out, which shifts positions in the buffer. After the end or an error,
 * no further read is tried.
 */
#include "line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace tessel_guide {

bool LineReader::fill() {
    if (ended_) return false;
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::optional<std::string> LineReader::readLine() {
    std::size_t searched = start_;
    for (;;) {
        std::size_t nl = buffer_.find('\n', searched);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > start_ && buffer_[end - 1] == '\r') --end;
            std::string line = buffer_.substr(start_, end - start_);
            start_ = nl + 1;
            return line;
        }
        std::size_t kept = buffer_.size() - start_;
        if (!fill()) break;
        // The refill may have moved the unread bytes to the front, so the position is rebuilt from
        // their count, and only new bytes are searched.
        searched = start_ + kept;
    }
    if (start_ >= buffer_.size()) return std::nullopt;
    std::string rest = buffer_.substr(start_);
    start_ = buffer_.size();
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
}

}  // namespace tessel_guide
