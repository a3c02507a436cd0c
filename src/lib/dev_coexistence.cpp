#include "lib/dev_coexistence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

namespace tessel_lib {

std::optional<std::filesystem::path> app_support_dir_of(const tessel_platform::Environment& env,
                                                        std::string_view bundle_id) {
    if (!env.home) return std::nullopt;
    return std::filesystem::path(*env.home) / "Library" / "Application Support" /
           std::string(bundle_id);
}

bool dev_running(const tessel_platform::Environment& env) {
    auto dir = app_support_dir_of(env, kDevBundleId);
    if (!dir) return false;
    int fd = ::open((*dir / kDevLockName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held_elsewhere = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held_elsewhere) ::flock(fd, LOCK_UN);
    ::close(fd);
    return held_elsewhere;
}

AdvisoryLock::AdvisoryLock(tessel_platform::Environment env, std::string_view bundle_id,
                           std::string_view name)
    : env_(std::move(env)), bundle_id_(bundle_id), name_(name) {}

AdvisoryLock::~AdvisoryLock() {
    release();
}

bool AdvisoryLock::acquire() {
    auto dir = app_support_dir_of(env_, bundle_id_);
    if (!dir) return true;
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    int fd = ::open((*dir / name_).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

void AdvisoryLock::release() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool AdvisoryLock::held() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

DevCoexistence::DevCoexistence(tessel_platform::Environment env, Actions actions, bool is_dev)
    : env_(env),
      actions_(std::move(actions)),
      is_dev_(is_dev),
      lock_(env),
      dev_lock_(std::move(env), kDevBundleId, kDevLockName) {}

void DevCoexistence::set_yielded(bool on) {
    yielded_.store(on);
    if (actions_.yielded_changed) actions_.yielded_changed(on);
}

bool DevCoexistence::acquire_at_start(AdvisoryLock& lock) {
    for (int i = 0; i < kStartTries; ++i) {
        if (lock.acquire()) return true;
        actions_.pause_between_tries();
    }
    return false;
}

void DevCoexistence::settle_at_start() {
    if (is_dev_) {
        // A running release build probes this lock on every turn of its loop, holding it for
        // an instant; a single try could meet the probe and leave this build unannounced. A
        // second development build finds the lock taken for good and runs without it; the
        // release build still sees one holder.
        (void)acquire_at_start(dev_lock_);
        return;
    }
    if (dev_running(env_)) {
        set_yielded(true);
        actions_.log(kYieldedAtStartLine);
        return;
    }
    // Another release process may still be letting go of the lock (a restart); after about
    // a second the program goes on without it.
    (void)acquire_at_start(lock_);
}

void DevCoexistence::check() {
    if (is_dev_) return;
    bool dev = dev_running(env_);
    if (dev == yielded_.load()) return;
    if (dev) {
        set_yielded(true);
        actions_.reset_mapping();
        lock_.release();
        actions_.log(kYieldedLine);
        actions_.refresh_tray();
        return;
    }
    if (!lock_.acquire()) return;
    set_yielded(false);
    actions_.resume();
    actions_.log(kResumedLine);
}

}  // namespace tessel_lib
