// The frames waiting to be written to one page's event stream. A page that stops reading must
// not make the host keep them without end, so they are bounded in number and in bytes.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace tessel_platform::webshell {

class EventFrames {
  public:
    EventFrames(std::size_t max_frames, std::size_t max_bytes)
        : max_frames_(max_frames), max_bytes_(max_bytes) {}

    // Queues a frame; false, keeping nothing, when it would pass either bound. A frame in an
    // empty queue is always taken, whatever its size, so one large event still reaches a page
    // that reads.
    bool push(std::string frame);
    // Every frame queued, as the stream's data blocks, in order; the queue is left empty.
    std::string take_all();
    void clear();
    bool empty() const { return frames_.empty(); }
    std::size_t bytes() const { return bytes_; }

  private:
    std::size_t max_frames_;
    std::size_t max_bytes_;
    std::deque<std::string> frames_;
    std::size_t bytes_ = 0;
};

}  // namespace tessel_platform::webshell
