// Advisory file locks held the way another process holds them: each through its own open file
// description, so that they conflict with the program's locks even inside one test process.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace tessel_test {

class HeldLock {
  public:
    // Creates the file and its folders when missing, then tries the lock without waiting.
    explicit HeldLock(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        locked_ = false;
    }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

// Whether another open file description could lock the existing file now.
inline bool can_lock(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace tessel_test
