// One started guide program: its process and the two pipes the launcher keeps. Started by
// path and argument vector (never through a shell); the launcher's ends of the pipes are
// close-on-exec, so no other program tessel starts (nor tessel itself after a restart) holds
// them, and the input end never blocks, so a guide that stops reading cannot stall a command.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace tessel_lib::permission_guide {

// A descriptor that is closed when it goes.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

  private:
    int fd_ = -1;
};

struct GuideChild {
    pid_t pid = -1;
    OwnedFd input;   // write end of the guide's standard input (non-blocking)
    OwnedFd output;  // read end of its standard output
    // The guide's own end of its input, held here too until the first line is written: that
    // line then always lands in the pipe, and a guide that ends at once is met like any guide
    // that ends, through the end of its output.
    OwnedFd held_input;
};

// Starts `program` with no arguments, the environment and working folder unchanged, standard
// error on the null device. The error is the system's description of why it did not start.
tessel_platform::Result<GuideChild> start_guide(const std::filesystem::path& program);

// Writes all of `line` without ever waiting for the reader: a full pipe is a failed write.
// The error is the system's description.
tessel_platform::Result<void> write_line(int fd, std::string_view line);

}  // namespace tessel_lib::permission_guide
