/*
 * Cuts incoming bytes into lines, resuming each search where the last one stopped. After an
 * append(), next() is called until it gives none; rest() then holds the unfinished line.
 */
#include "permission_guide/guide_lines.h"

namespace tessel_lib::permission_guide {

void GuideLines::append(std::string_view bytes) {
    if (overlong_) return;
    // Lines already handed out are dropped first, so the text kept is at most the line
    // being read.
    if (start_ > 0) {
        pending_.erase(0, start_);
        // No wrap below zero: searched_ is never behind start_.
        searched_ -= start_;
        start_ = 0;
    }
    pending_.append(bytes);
}

std::optional<std::string_view> GuideLines::next() {
    if (overlong_) return std::nullopt;
    const std::size_t end = pending_.find('\n', searched_);
    const std::size_t found = end == std::string::npos ? pending_.size() : end + 1;
    bytes_searched_ += found - searched_;
    searched_ = found;
    if (end == std::string::npos) {
        // An unfinished line is measured too: with a bound of 4, "abcd" still waits for its line
        // feed, while "abcde" ends the reading.
        overlong_ = pending_.size() - start_ > max_line_;
        return std::nullopt;
    }
    std::string_view line(pending_.data() + start_, end - start_);
    if (line.size() > max_line_) {
        overlong_ = true;
        return std::nullopt;
    }
    start_ = found;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view GuideLines::rest() const {
    return std::string_view(pending_).substr(start_);
}

}  // namespace tessel_lib::permission_guide
