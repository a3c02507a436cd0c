#include "platform/stream_writer.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tessel_platform {

namespace {

std::string dropped_notice(std::size_t count) {
    return "(" + std::to_string(count) +
           " lines of output were dropped: nobody was reading them)\n";
}

}  // namespace

StreamWriter::StreamWriter(int fd, std::size_t backlog) : fd_(fd), backlog_(backlog) {
    try {
        thread_ = std::thread([this] { drain(); });
    } catch (const std::system_error&) {
        // Without a thread of its own the stream is written by each writer, as it comes.
    }
}

StreamWriter::~StreamWriter() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool StreamWriter::write(std::string_view text) {
    if (!thread_.joinable()) {
        write_out(std::string(text));
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        std::string notice = dropped_ > 0 ? dropped_notice(dropped_) : std::string();
        // One text is always taken when nothing is held: a long answer to a reader that reads.
        if (held_bytes_ > 0 && held_bytes_ + notice.size() + text.size() > backlog_) {
            ++dropped_;
            ++ever_dropped_;
            return false;
        }
        if (!notice.empty()) {
            held_bytes_ += notice.size();
            held_.push_back(std::move(notice));
            dropped_ = 0;
        }
        held_bytes_ += text.size();
        held_.emplace_back(text);
    }
    work_.notify_one();
    return true;
}

bool StreamWriter::finish(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, within, [this] { return held_.empty() && !writing_; });
}

std::size_t StreamWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return ever_dropped_;
}

void StreamWriter::drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return closing_ || !held_.empty(); });
        if (held_.empty()) return;
        std::string bytes;
        for (const std::string& text : held_)
            bytes += text;
        held_.clear();
        writing_ = true;
        lock.unlock();
        write_out(bytes);
        lock.lock();
        held_bytes_ -= bytes.size();
        writing_ = false;
        written_.notify_all();
    }
}

// A stream that fails (its reader gone, a hung-up terminal) takes nothing more of this text.
void StreamWriter::write_out(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

StreamWriter& standard_output() {
    // Never destroyed: its thread may be stuck in a write when the process ends.
    static auto* writer = new StreamWriter(STDOUT_FILENO);
    return *writer;
}

StreamWriter& standard_error() {
    static auto* writer = new StreamWriter(STDERR_FILENO);
    return *writer;
}

bool finish_standard_streams(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - std::chrono::steady_clock::now(),
                     std::chrono::steady_clock::duration::zero()));
    };
    const bool out = standard_output().finish(left());
    const bool err = standard_error().finish(left());
    return out && err;
}

}  // namespace tessel_platform
