#include "lib/end_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/stream_writer.h"

namespace tessel_lib {

namespace {

// SIGHUP is what closing the terminal that started the program sends, SIGQUIT what the
// terminal's quit key sends: each would otherwise end the process where it stands, with keys
// still held down. These end it with the exit's own status.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// Ending by default too, and ended as they would have after the exit. Faults (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) are left alone: a process that faulted cannot be
// trusted to run its exit.
constexpr int kOtherEndingSignals[] = {SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                                       SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Read from the pipe once the keys are let go; every other byte is a signal's number.
constexpr unsigned char kKeysLetGo = 0;

std::vector<int> ending_signals() {
    std::vector<int> all(std::begin(kEndSignals), std::end(kEndSignals));
    all.insert(all.end(), std::begin(kOtherEndingSignals), std::end(kOtherEndingSignals));
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        all.push_back(s);
    return all;
}

bool is_in(int signal, const auto& signals) {
    for (int s : signals)
        if (s == signal) return true;
    return false;
}

// The write end of the pipe the handler signals through: a handler can reach nothing else.
// Non-blocking: a burst of signals (a background read of the terminal repeats SIGTTIN) must
// never hold a handler up once the pipe is full.
int g_signal_pipe = -1;
// The signal that began the exit, when it is one that ends the process by default.
std::atomic<int> g_ended_by{0};

void on_signal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto n = ::write(g_signal_pipe, &byte, 1);
    errno = saved;
}

void catch_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// A signal ignored when the program started was meant to be: under nohup SIGHUP, in a
// background job of a script SIGINT and SIGQUIT.
bool ignored_from_start(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

class SignalThread {
  public:
    SignalThread(int read_end, SignalActions actions)
        : read_end_(read_end), actions_(std::move(actions)) {}

    void run() {
        for (;;) {
            pollfd fd{read_end_, POLLIN, 0};
            const int ready = ::poll(&fd, 1, armed_ ? left_ms() : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) end_process(0);
            take_bytes(false);
        }
    }

  private:
    int left_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up_at_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    // Takes what the pipe holds, up to a buffer's worth; whether it may hold more. `resumed`:
    // the bytes came before the process was continued, so stops among them were followed.
    bool take_bytes(bool resumed) {
        unsigned char bytes[64];
        ssize_t n;
        while ((n = ::read(read_end_, bytes, sizeof bytes)) < 0 && errno == EINTR) {
        }
        for (ssize_t i = 0; i < n; ++i)
            take(bytes[i], resumed);
        return n == sizeof bytes;
    }

    void take(int signal, bool resumed) {
        if (signal == kKeysLetGo) {
            armed_ = true;
            give_up_at_ = std::chrono::steady_clock::now() + kGiveUpAfter;
            return;
        }
        if (is_in(signal, kStopSignals)) {
            if (!resumed && !ending_ && !armed_) stop_as(signal);
            return;
        }
        // Whenever it comes before the process is gone (also during an exit begun by the
        // tray's quit or an ending signal), such a signal has the process end as it would.
        if (!is_in(signal, kEndSignals)) {
            int none = 0;
            g_ended_by.compare_exchange_strong(none, signal);
        }
        if (armed_) end_process(0);
        if (ending_) return;
        ending_ = true;
        actions_.end();
    }

    // The stop's default action, taken once the keys are let go; the handler is back in place
    // once the process is continued.
    void stop_as(int signal) {
        if (actions_.let_go) actions_.let_go();
        std::signal(signal, SIG_DFL);
        // To this very thread: the process stops before the call returns, so the handler put
        // back below cannot catch the signal first.
        ::pthread_kill(::pthread_self(), signal);
        catch_signal(signal);
        // A background read of the terminal repeats its signal until the process stops.
        while (take_bytes(true)) {
        }
    }

    int read_end_;
    SignalActions actions_;
    bool ending_ = false;
    bool armed_ = false;
    std::chrono::steady_clock::time_point give_up_at_;
};

}  // namespace

tessel_platform::Result<void> end_on_signals(SignalActions actions) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return tessel_platform::error(std::strerror(errno));
    g_signal_pipe = fds[1];
    try {
        std::thread([read_end = fds[0], actions = std::move(actions)]() mutable {
            SignalThread(read_end, std::move(actions)).run();
        }).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        g_signal_pipe = -1;
        return tessel_platform::error("failed to spawn thread");
    }
    for (int s : ending_signals())
        if (!ignored_from_start(s)) catch_signal(s);
    for (int s : kStopSignals)
        if (!ignored_from_start(s)) catch_signal(s);
    return {};
}

void keys_let_go() {
    on_signal(kKeysLetGo);
}

void end_process(int code) {
    // Text that a stalled reader never takes is given up here.
    tessel_platform::finish_standard_streams(std::chrono::seconds(1));
    if (const int signal = g_ended_by.load(); signal != 0) {
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    std::_Exit(code);
}

}  // namespace tessel_lib
