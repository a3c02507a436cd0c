// Reads standard input line by line through one buffer. The setup line and every later
// command line come through the same reader, so bytes that arrived together with the setup
// line are not lost when the background reader takes over.
#pragma once

#include <optional>
#include <string>

namespace tessel_guide {

class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line without its terminator ("\n" or "\r\n"); a last line without a
    // terminator still counts. None at the end of input or on a read error.
    std::optional<std::string> readLine();

  private:
    bool fill();

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
};

}  // namespace tessel_guide
