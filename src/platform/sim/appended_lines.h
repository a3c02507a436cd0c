// Lines that another program (or a person) appends to a file, taken as they are completed.
// The read position is kept from one look to the next, so every byte is read once, and the
// unfinished last line held meanwhile is bounded: a file that grows without a line feed costs
// a fixed amount of memory and no work beyond reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/line_reader.h"

namespace tessel_platform::sim {

class AppendedLines {
  public:
    // Far above any line the readers of such files take (a mouse action is a few dozen bytes).
    static constexpr std::size_t kLongestLine = 64 * 1024;
    // What one look reads at the most; the rest is read at the next looks.
    static constexpr std::size_t kReadPerLook = 1024 * 1024;

    // Its text is without the "\n", nor a "\r" right before it. A line longer than
    // kLongestLine is told once as it passes the bound, and reading goes on after its line feed.
    using Line = BoundedLine;

    explicit AppendedLines(std::filesystem::path file)
        : file_(std::move(file)), splitter_(kLongestLine) {}

    // What the file holds now is passed over: it was written for an earlier reader.
    void skip_present();
    // The lines completed since the last look. Another file put in this one's place, or this
    // one emptied and written again, is read from its start: told by its device and inode, by
    // a size below what was read, or by the last bytes read no longer being where they were (a
    // file removed and written again between two looks may get the inode back). A missing
    // file, or one that is not a regular file, gives nothing, and the file that comes next is
    // new.
    std::vector<Line> take();
    // Whether the last look left bytes of the file for the next ones (it read kReadPerLook).
    bool more_waiting() const { return more_waiting_; }
    // Bytes read from the file so far.
    std::uintmax_t bytes_read() const { return bytes_read_; }

  private:
    // Which file was read, by device and inode.
    struct Identity {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        bool operator==(const Identity&) const = default;
    };

    // The last bytes read that are compared with the file at each look.
    static constexpr std::size_t kTailKept = 64;

    // Starts over at the start of `identity` (none: no file yet).
    void start_over(std::optional<Identity> identity);
    // Whether `fd` is the file read so far, grown or not.
    bool same_file(int fd, const Identity& identity, std::uintmax_t size) const;
    // Reads up to kReadPerLook at the kept position and keeps its last bytes.
    std::string read_on(int fd, std::uintmax_t size);

    std::filesystem::path file_;
    std::optional<Identity> identity_;
    std::uintmax_t position_ = 0;
    std::string tail_;  // the last bytes before position_
    bool more_waiting_ = false;
    std::uintmax_t bytes_read_ = 0;
    LineSplitter splitter_;
};

}  // namespace tessel_platform::sim
