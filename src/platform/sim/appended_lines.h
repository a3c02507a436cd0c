// Lines that another program (or a person) appends to a file, taken as they are completed.
// The read position is kept from one look to the next, so every byte is read once, and the
// unfinished last line held meanwhile is bounded: a file that grows without a line feed costs
// a fixed amount of memory and no work beyond reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/line_reader.h"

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
    // The lines completed since the last look. A file that became shorter was emptied or
    // replaced: reading goes on from its new end. A missing file, or one that is not a
    // regular file, gives nothing.
    std::vector<Line> take();
    // Bytes read from the file so far.
    std::uintmax_t bytes_read() const { return bytes_read_; }

  private:
    std::filesystem::path file_;
    std::uintmax_t position_ = 0;
    std::uintmax_t bytes_read_ = 0;
    LineSplitter splitter_;
};

}  // namespace tessel_platform::sim
