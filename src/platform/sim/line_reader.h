// Lines that arrive in pieces (typed or piped in, appended to a file), with a bound on what a
// line may hold: a line without end (a pasted file, a generator left running) is passed over
// to its line feed, so it costs no more memory than the bound. The simulated Mac's console
// reads its standard input through LineReader, and the guide's mouse file is cut into lines
// by LineSplitter (appended_lines.h); nothing the program would run on a Mac reads lines.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel_platform::sim {

struct BoundedLine {
    // The line without its line feed; empty when it was too long.
    std::string text;
    // Longer than the bound: told once, as soon as it passes the bound, and its bytes are
    // dropped up to its line feed.
    bool too_long = false;
    // Another reader of the same stream took part of it: empty, told once, and its bytes are
    // dropped up to its line feed.
    bool cut = false;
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
    // What comes next does not continue the unfinished line: it is told cut (unless already
    // told too long) and what comes up to the next line feed is dropped.
    void cut(std::vector<BoundedLine>& lines);

  private:
    void take_part(std::string_view part, std::vector<BoundedLine>& lines);

    std::size_t max_bytes_;
    std::string unfinished_;
    bool skipping_ = false;  // inside a line already told too long
};

// What the system refuses a LineReader, as a test has it (see LineReader::fallbacks()).
struct LineReaderRefusals {
    bool wakeup = false;     // the descriptor that a stop wakes a wait with
    bool copy_pipe = false;  // the pipe that a pipe's bytes are looked at through
};

// Reads a stream line by line, and takes no more of it than the lines it gives: what follows
// stays in the stream for whoever reads it next (the program started again in this process's
// place, or the shell after it ends). A pipe is looked at before it is read (a copy of its
// bytes), a socket likewise, a file read in pieces and its offset set back to the line's end;
// a terminal in line mode is read a line at a time, as it gives them, and anything else (a
// terminal in raw mode) a byte at a time. Input handed over non-blocking is waited for, and
// stop() ends a wait at once: no read blocks, also when another reader shares the stream and
// takes the bytes this one was about to take (see take()), unless fallbacks() says otherwise.
//
// Another reader of the same stream takes whatever it gets first. Each line this one hands
// out was one line of the stream, whole, with these exceptions:
// - a pipe or a socket: a line the other reader took part of after this one looked at it is
//   told cut, never handed out pieced together; if it took the start of a line before this one
//   looked, the rest reads as a line (nobody can tell it from one written that way);
// - a terminal in line mode gives each line whole to one reader, so none is ever cut;
// - a terminal in raw mode, or another device, is read a byte at a time: the other reader may
//   take the rest of a line this one began, and the line handed out then holds pieces of two.
class LineReader {
  public:
    // Reads `fd` (not owned); a line of more than `max_bytes` bytes is too long. `before_take`,
    // when given, runs between each look at the stream and the take of the bytes looked at:
    // there another reader of a pipe or a socket may take them first, which is seldom hit by
    // chance, so a test takes some there to cut a line on purpose.
    // `refused`: what a test has the system refuse, to see each fallback at work.
    using Refused = LineReaderRefusals;
    LineReader(int fd, std::size_t max_bytes, std::function<void()> before_take = {},
               Refused refused = {});
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line (a last one without a line feed counts too), or none at the end of the
    // stream, on a read error, or once stopped.
    std::optional<BoundedLine> next();
    // From any thread: next() gives no more lines and a wait for input returns. A line partly
    // read when the stop comes is dropped (only a line longer than a pipe holds, or one whose
    // bytes another reader of the stream took, can be).
    void stop();
    // What the reader does otherwise than described above, because the system refused it
    // something, one sentence each: a stop that may have to wait until the next line comes
    // (the terminal could not be opened again for this reader alone, and another reader of it
    // may take the line this one waits for), a stop seen only on the next turn of a wait (no
    // descriptor to wake the wait with), a pipe read a byte at a time (no pipe to look at its
    // bytes through). Empty when none.
    const std::vector<std::string>& fallbacks() const { return fallbacks_; }

  private:
    enum class Kind { Pipe, Socket, File, Other };
    enum class Got { Bytes, Cut, End, Stopped };

    // Bytes: `piece` is the stream's up to a line feed. Cut: another reader took bytes, and
    // `piece` is what was taken instead of those looked at.
    Got take_piece(std::string_view& piece);
    void open_own_description(const char* what);
    bool wait_readable();
    int read_fd() const { return own_fd_ >= 0 ? own_fd_ : fd_; }
    // What the stream holds now, into buffer_, without taking it: how many bytes, 0 at its
    // end, -1 on an error (errno tells; EAGAIN when nothing came yet).
    ssize_t look(std::size_t most);
    ssize_t look_into(std::size_t most);
    // Takes the bytes looked at, the stream's first ones unless another reader took them.
    Got take(std::string_view looked_at);
    // Up to `most` of the stream's first bytes into taken_ (appended) without waiting: how
    // many, 0 at its end, -1 on an error (EAGAIN when none is there now).
    ssize_t take_now(std::size_t most);

    // A terminal in line mode: one read gives at most one line, and all of it.
    bool reads_whole_lines() const;

    int fd_;
    std::function<void()> before_take_;
    std::vector<std::string> fallbacks_;
    Kind kind_ = Kind::Other;
    std::atomic<bool> stopped_{false};
    int stop_fd_ = -1;            // an eventfd: readable once stopped
    int copy_fds_[2] = {-1, -1};  // a pipe's bytes pass through here to be looked at and taken
    int own_fd_ = -1;             // a terminal opened again non-blocking, for this reader alone
    std::string buffer_;          // looked at; from seen_at_ on not taken yet
    std::string taken_;           // what a take got from the stream
    std::size_t seen_at_ = 0;
    LineSplitter splitter_;
    std::vector<BoundedLine> ready_;
    std::size_t next_ = 0;  // the first of ready_ not handed out yet
    bool ended_ = false;
};
}  // namespace tessel_platform::sim
