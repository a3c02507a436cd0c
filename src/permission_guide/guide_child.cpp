/*
 * Starts the guide program with its standard streams tied to pipes and writes lines to it.
 * start_guide() makes the pipes, spawns the child on one end of each and moves the ends to keep
 * into a GuideChild. Every descriptor sits in an OwnedFd, so an early error return closes what was
 * opened so far.
 */
#include "permission_guide/guide_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/atomic_file.h"

extern char** environ;

namespace tessel_lib::permission_guide {

using tessel_platform::error;
using tessel_platform::Result;

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep -1.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int OwnedFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return error(std::strerror(errno));
    return Pipe{OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// The child's ends are dup2'ed onto 0, 1 and 2, which clears close-on-exec for them only.
Result<pid_t> spawn(const std::string& program, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    // The posix_spawn calls return the error number instead of setting errno, so `rc` is what gets
    // described.
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return error(std::strerror(rc));
    int rc = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // argv takes writable char pointers, which the const `program` cannot give.
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    if (rc == 0) rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return error(std::strerror(rc));
    return pid;
}

}  // namespace

Result<GuideChild> start_guide(const std::filesystem::path& program) {
    auto input = make_pipe();
    if (!input) return error(input.error());
    // This affects the write end only; the guide's reads from the other end still block as usual.
    if (::fcntl(input->write.get(), F_SETFL, O_NONBLOCK) != 0) return error(std::strerror(errno));
    auto output = make_pipe();
    if (!output) return error(output.error());
    OwnedFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null) return error(std::strerror(errno));

    auto pid = spawn(program.string(), input->read.get(), output->write.get(), null.get());
    if (!pid) return error(pid.error());
    GuideChild child;
    child.pid = *pid;
    child.input = std::move(input->write);
    // output->write stays behind and closes on return. If it stayed open here, reading the output
    // would never reach its end after the guide exits.
    child.output = std::move(output->read);
    child.held_input = std::move(input->read);
    return child;
}

Result<void> write_line(int fd, std::string_view line) {
    if (!tessel_platform::write_all(fd, line)) return error(std::strerror(errno));
    return {};
}

}  // namespace tessel_lib::permission_guide
