/*
 * Gathers frames under two limits and hands them out joined as one server-sent-events chunk.
 */
#include "platform/webshell/event_frames.h"

namespace tessel_platform::webshell {

bool EventFrames::push(std::string frame) {
    // The test for an empty queue comes first, so the limits apply from the second frame on.
    if (!frames_.empty() && (frames_.size() >= max_frames_ || bytes_ + frame.size() > max_bytes_))
        return false;
    bytes_ += frame.size();
    frames_.push_back(std::move(frame));
    return true;
}

std::string EventFrames::take_all() {
    std::string chunk;
    chunk.reserve(bytes_ + frames_.size() * 8);
    for (const auto& frame : frames_)
        chunk.append("data: ").append(frame).append("\n\n");
    clear();
    return chunk;
}

void EventFrames::clear() {
    frames_.clear();
    bytes_ = 0;
}

}  // namespace tessel_platform::webshell
