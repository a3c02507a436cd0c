// A guide's output cut into lines as it arrives. Every byte is searched for its line feed
// once, whatever the size of the reads, and a line may not grow past a bound: a guide that
// writes without end, or never ends its line, costs a fixed amount of memory and work per byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessel_lib::permission_guide {

// Far above any line a guide has reason to write (its lines are a few hundred bytes).
inline constexpr std::size_t kMaxGuideLine = 1024 * 1024;

class GuideLines {
  public:
    explicit GuideLines(std::size_t max_line = kMaxGuideLine) : max_line_(max_line) {}

    // Adds bytes as they were read.
    void append(std::string_view bytes);
    // The next whole line without its "\n" and a "\r" right before it; none while the next
    // line is not complete, or once a line was too long. Valid until the next call.
    std::optional<std::string_view> next();
    // The bytes after the last whole line, unchanged: the last line when the output ends
    // without a line feed.
    std::string_view rest() const;
    // A line is longer than the bound: nothing more is taken from this output.
    bool overlong() const { return overlong_; }
    // How many bytes were looked at in search of line feeds: at most every byte once.
    std::size_t bytes_searched() const { return bytes_searched_; }

  private:
    std::size_t max_line_;
    std::string pending_;
    std::size_t start_ = 0;     // where the next line begins in pending_
    std::size_t searched_ = 0;  // bytes of pending_ already searched
    std::size_t bytes_searched_ = 0;
    bool overlong_ = false;
};

}  // namespace tessel_lib::permission_guide
