// Standard output and standard error written so that nobody waits on their reader: a terminal
// paused with Ctrl+S, a pipe to a pager stopped on a page, a stuck logger. A writer hands its
// text over and goes on; a thread of the stream's own writes it. What finds no room in the
// stream's backlog is dropped whole, and said once there is room again. The text of one call is
// never split from itself, and texts reach the stream in the order they were handed over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tessel_platform {

class StreamWriter {
  public:
    // Far more than a person reads: a stream that holds this much is not being read. One text
    // is taken whatever its size when nothing is held, so what is held stays below the backlog
    // or that one text.
    static constexpr std::size_t kBacklog = 4u << 20;

    // Writes to `fd` (not owned). `backlog`: the bytes held for it at most.
    explicit StreamWriter(int fd, std::size_t backlog = kBacklog);
    // Waits for its thread: the descriptor must take the bytes still held, or fail.
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // From any thread, never waiting on the stream: false when `text` was dropped.
    bool write(std::string_view text);
    // Waits until everything handed over is written, at most `within`; false when some is not.
    bool finish(std::chrono::milliseconds within);
    std::size_t dropped() const;

  private:
    void drain();
    void write_out(const std::string& bytes) const;

    const int fd_;
    const std::size_t backlog_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable written_;
    std::deque<std::string> held_;
    std::size_t held_bytes_ = 0;
    std::size_t dropped_ = 0;  // texts dropped since there was last room
    std::size_t ever_dropped_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    std::thread thread_;
};

// The process's own two, made on first use; they last as long as the process.
StreamWriter& standard_output();
StreamWriter& standard_error();
// Both written out, at most `within` in all: what a reader does not take by then is given up.
bool finish_standard_streams(std::chrono::milliseconds within);

}  // namespace tessel_platform
