// Reading a stream that someone types or pipes in, one line at a time, with a bound on what a
// line may hold: a line without end (a pasted file, a generator left running) is skipped to its
// line feed in pieces, so it costs no more memory than the bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tessel_platform {

class LineReader {
  public:
    struct Line {
        // The line without its line feed; empty when it was too long.
        std::string text;
        // Longer than the bound: its bytes were read and dropped.
        bool too_long = false;
    };

    // Reads `fd` (not owned) in pieces; a line of more than `max_bytes` bytes is too long.
    LineReader(int fd, std::size_t max_bytes);

    // The next line (a last one without a line feed counts too), or none at the end of the
    // stream or on a read error.
    std::optional<Line> next();

  private:
    // Appends one piece to the buffer; false at the end or on an error.
    bool read_piece();

    int fd_;
    std::size_t max_bytes_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the next line begins in buffer_
    std::size_t scanned_ = 0;  // buffer_ before this has no line feed after start_
    bool skipping_ = false;    // inside a line that is already too long
};

}  // namespace tessel_platform
