#include "lib/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

namespace tessel_lib {

namespace {

// SIGHUP is what closing the terminal that started the program sends, SIGQUIT what the
// terminal's quit key sends: each would otherwise end the process where it stands, with keys
// still held down.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A program started under nohup was asked to outlive its terminal: SIGHUP stays ignored.
bool keeps_ignoring(int signal) {
    if (signal != SIGHUP) return false;
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The write end of the pipe the handler signals through: a handler can reach nothing else.
int g_signal_pipe = -1;

void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}

}  // namespace

tessel_platform::Result<void> end_on_signals(std::function<void()> end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return tessel_platform::error(std::strerror(errno));
    g_signal_pipe = fds[1];
    try {
        std::thread([read_end = fds[0], end = std::move(end)] {
            char byte;
            while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
            }
            for (int s : kEndSignals)
                if (!keeps_ignoring(s)) std::signal(s, SIG_DFL);
            end();
        }).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        g_signal_pipe = -1;
        return tessel_platform::error("failed to spawn thread");
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kEndSignals)
        if (!keeps_ignoring(s)) ::sigaction(s, &action, nullptr);
    return {};
}

}  // namespace tessel_lib
