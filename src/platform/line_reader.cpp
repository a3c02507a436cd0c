#include "platform/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace tessel_platform {

namespace {

constexpr std::size_t kPiece = 64u << 10;

}  // namespace

LineReader::LineReader(int fd, std::size_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        const std::size_t end = buffer_.find('\n', scanned_);
        if (end != std::string::npos) {
            Line line;
            line.too_long = skipping_ || end - start_ > max_bytes_;
            if (!line.too_long) line.text = buffer_.substr(start_, end - start_);
            start_ = scanned_ = end + 1;
            skipping_ = false;
            return line;
        }
        scanned_ = buffer_.size();
        if (scanned_ - start_ > max_bytes_) {
            // Nothing of it is kept: only the end of the line is looked for from here on.
            skipping_ = true;
            start_ = scanned_;
        }
        if (read_piece()) continue;
        if (start_ == buffer_.size() && !skipping_) return std::nullopt;
        Line last;
        last.too_long = skipping_;
        if (!skipping_) last.text = buffer_.substr(start_);
        buffer_.clear();
        start_ = scanned_ = 0;
        skipping_ = false;
        return last;
    }
}

bool LineReader::read_piece() {
    // What was handed out or dropped goes first, so the buffer holds at most one line's bound
    // and a piece.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + had, kPiece);
        if (n < 0 && errno == EINTR) continue;
        buffer_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        return n > 0;
    }
}

}  // namespace tessel_platform
