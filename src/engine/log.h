// The program's log: every line goes to ~/Library/Logs/Keyloft.log, stamped with the Unix time
// in seconds, and its message to standard error. The program creates one Log and hands it to
// whatever logs; tests create their own, usually in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"

namespace tessel_lib::engine {

// Above this size the log file is deleted before the next line is written.
inline constexpr std::uint64_t kLogRolloverBytes = 1'000'000;

class Log {
  public:
    // Receives each message (without time stamp) in place of standard error.
    using EchoSink = std::function<void(std::string_view message)>;

    // Writes to $HOME/Library/Logs/Keyloft.log (the folder is not created) and echoes to
    // standard error, or to `echo` when given. Without HOME nothing is written anywhere.
    Log(tessel_platform::Environment env, std::shared_ptr<tessel_platform::Clock> clock,
        EchoSink echo = {});

    // A log that writes no file and echoes nothing, and keeps every message in memory.
    static std::shared_ptr<Log> in_memory(std::shared_ptr<tessel_platform::Clock> clock);

    // Never fails; callable from any thread. A message with line feeds yields several lines.
    void write_log(std::string_view message) const;

    // While on, every message handed to write_log is also kept in memory, whether or not HOME
    // is set, for tests and the scenario runner.
    void keep_lines(bool on);
    std::vector<std::string> lines() const;

    // The log file's path, or none without HOME.
    std::optional<std::string> log_path() const;

  private:
    void append_to_file(const std::string& path, std::string_view message) const;
    void echo(std::string_view message) const;

    tessel_platform::Environment env_;
    std::shared_ptr<tessel_platform::Clock> clock_;
    EchoSink echo_;
    bool write_file_ = true;
    bool silent_ = false;

    mutable std::mutex lines_mutex_;
    bool keep_lines_ = false;
    mutable std::vector<std::string> lines_;
};

}  // namespace tessel_lib::engine
