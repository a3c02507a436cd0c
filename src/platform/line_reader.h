// Lines that arrive in pieces (typed or piped in, appended to a file), with a bound on what a
// line may hold: a line without end (a pasted file, a generator left running) is passed over
// to its line feed, so it costs no more memory than the bound.
#pragma once

#include <sys/types.h>

#include <atomic>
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

// Reads a stream line by line, and takes no more of it than the lines it gives: what follows
// stays in the stream for whoever reads it next (the program started again in this process's
// place, or the shell after it ends). A pipe is looked at before it is read (a copy of its
// bytes), a socket likewise, a file read in pieces and its offset set back to the line's end;
// anything else (a terminal) is read a byte at a time. Input handed over non-blocking is waited
// for, and stop() ends a wait at once.
class LineReader {
  public:
    // Reads `fd` (not owned); a line of more than `max_bytes` bytes is too long.
    LineReader(int fd, std::size_t max_bytes);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line (a last one without a line feed counts too), or none at the end of the
    // stream, on a read error, or once stopped.
    std::optional<BoundedLine> next();
    // From any thread: next() gives no more lines and a wait for input returns. A line partly
    // read when the stop comes is dropped (only a line longer than a pipe holds can be).
    void stop();

  private:
    enum class Kind { Pipe, Socket, File, Other };
    enum class Got { Bytes, End, Stopped };

    Got take_piece(std::string_view& piece);
    bool wait_readable();
    // What the stream holds now, into buffer_, without taking it: how many bytes, 0 at its
    // end, -1 on an error (errno tells; EAGAIN when nothing came yet).
    ssize_t look(std::size_t most);
    ssize_t look_into(std::size_t most);
    // Takes the first `count` bytes of the stream, which were looked at into `looked_at`.
    bool take(char* looked_at, std::size_t count);

    int fd_;
    Kind kind_ = Kind::Other;
    std::atomic<bool> stopped_{false};
    int stop_fd_ = -1;            // an eventfd: readable once stopped
    int copy_fds_[2] = {-1, -1};  // a pipe's bytes are copied here to be looked at
    std::string buffer_;          // looked at; from seen_at_ on not taken yet
    std::size_t seen_at_ = 0;
    LineSplitter splitter_;
    std::vector<BoundedLine> ready_;
    std::size_t next_ = 0;  // the first of ready_ not handed out yet
    bool ended_ = false;
};
}  // namespace tessel_platform
