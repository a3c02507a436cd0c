// Lines that arrive in pieces (typed or piped in, appended to a file), with a bound on what a
// line may hold: a line without end (a pasted file, a generator left running) is passed over
// to its line feed, so it costs no more memory than the bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_platform {

struct BoundedLine {
    // The line without its line feed; empty when it was too long.
    std::string text;
    // Longer than the bound: told once, as soon as it passes the bound, and its bytes are
    // dropped up to its line feed.
    bool too_long = false;
};

// Cuts bytes, fed as they come, into lines; holds at most `max_bytes` of the unfinished one.
class LineSplitter {
  public:
    explicit LineSplitter(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // Appends to `lines` what `bytes` completes, and a too-long line as soon as it is found.
    void feed(std::string_view bytes, std::vector<BoundedLine>& lines);
    // At the end of the stream: its last line when that had no line feed.
    std::optional<BoundedLine> finish();
    // Forgets the unfinished line: what comes next starts a new one.
    void reset();

  private:
    void take_part(std::string_view part, std::vector<BoundedLine>& lines);

    std::size_t max_bytes_;
    std::string unfinished_;
    bool skipping_ = false;  // inside a line already told too long
};

// Reads a stream line by line in pieces.
class LineReader {
  public:
    // Reads `fd` (not owned); a line of more than `max_bytes` bytes is too long.
    LineReader(int fd, std::size_t max_bytes) : fd_(fd), splitter_(max_bytes) {}

    // The next line (a last one without a line feed counts too), or none at the end of the
    // stream or on a read error.
    std::optional<BoundedLine> next();

  private:
    int fd_;
    LineSplitter splitter_;
    std::vector<BoundedLine> ready_;
    std::size_t next_ = 0;  // the first of ready_ not handed out yet
    bool ended_ = false;
};

}  // namespace tessel_platform
