/*
 * Cuts a byte stream into lines of bounded length. next() hands out queued lines and, once the
 * queue is used up, reads another piece and feeds it to the splitter. The splitter carries an
 * unfinished line from one piece to the next, and finish() gives up the unterminated rest at the
 * end.
 */
#include "platform/line_reader.h"

#include <unistd.h>

#include <cerrno>

namespace tessel_platform {

namespace {

constexpr std::size_t kPiece = 64u << 10;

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
        // Queued before the line feed is seen; feed() then adds nothing for this line, and its
        // reset() at the line feed ends the skipping.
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

std::optional<BoundedLine> LineReader::next() {
    // Loops because a piece may complete no line; an end that leaves nothing queued is caught by
    // the check on ended_.
    while (next_ == ready_.size()) {
        if (ended_) return std::nullopt;
        ready_.clear();
        next_ = 0;
        std::string piece(kPiece, '\0');
        ssize_t n;
        do {
            n = ::read(fd_, piece.data(), piece.size());
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            piece.resize(static_cast<std::size_t>(n));
            splitter_.feed(piece, ready_);
        } else {
            ended_ = true;
            if (auto last = splitter_.finish()) ready_.push_back(std::move(*last));
        }
    }
    return std::move(ready_[next_++]);
}

}  // namespace tessel_platform
