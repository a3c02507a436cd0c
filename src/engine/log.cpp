/*
 * Sends each message to up to three places: memory, the log file and an echo. write_log stores the
 * message first, then stops if there is no log path, and otherwise appends to the file and echoes.
 * Only the in-memory lines and their switch are guarded by lines_mutex_.
 */
#include "engine/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace tessel_lib::engine {

Log::Log(tessel_platform::Environment env, std::shared_ptr<tessel_platform::Clock> clock,
         EchoSink echo)
    : env_(std::move(env)), clock_(std::move(clock)), echo_(std::move(echo)) {}

std::shared_ptr<Log> Log::in_memory(std::shared_ptr<tessel_platform::Clock> clock) {
    auto log = std::make_shared<Log>(tessel_platform::Environment{}, std::move(clock));
    log->write_file_ = false;
    log->silent_ = true;
    log->keep_lines(true);
    return log;
}

std::optional<std::string> Log::log_path() const {
    if (!env_.home) return std::nullopt;
    return (std::filesystem::path(*env_.home) / "Library/Logs/Keyloft.log").string();
}

void Log::write_log(std::string_view message) const {
    {
        // The lock ends with this block, so a slow disk or sink does not block lines(), and a sink
        // may call it.
        std::lock_guard lock(lines_mutex_);
        if (keep_lines_) lines_.emplace_back(message);
    }
    const auto path = log_path();
    if (!path) return;
    if (write_file_) append_to_file(*path, message);
    echo(message);
}

// Opened, appended to and closed for every line, with one write per line, so that lines of
// different threads never mix and no handle stays open.
void Log::append_to_file(const std::string& path, std::string_view message) const {
    // A missing file fails stat and is created by open below. A file of exactly 1,000,000 bytes is
    // still appended to.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > kLogRolloverBytes) {
        ::unlink(path.c_str());
    }
    // Owner-only: the log records key names and other programs' names and titles.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A clock before 1970 is stamped as 0.
    const auto seconds = std::max<std::int64_t>(0, clock_->unix_seconds());
    const std::string line = fmt::format("{} {}\n", seconds, message);
    [[maybe_unused]] const auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void Log::echo(std::string_view message) const {
    if (silent_) return;
    if (echo_) {
        echo_(message);
        return;
    }
    // The line feed joins the message first, so both go out in one write.
    std::string line(message);
    line += '\n';
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

// Turning this off keeps the lines already stored.
void Log::keep_lines(bool on) {
    std::lock_guard lock(lines_mutex_);
    keep_lines_ = on;
}

std::vector<std::string> Log::lines() const {
    std::lock_guard lock(lines_mutex_);
    return lines_;
}

}  // namespace tessel_lib::engine
