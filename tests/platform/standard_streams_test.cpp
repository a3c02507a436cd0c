#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/standard_streams.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string drain(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// A child started with `closed` standard streams (the others on pipes) opens them on `device`
// as main does first thing: its exit status (0: opened) and what it wrote on each pipe.
Outcome started_with_closed(const std::vector<int>& closed, const char* device) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        for (int fd : closed)
            ::close(fd);
        ::_exit(tessel_platform::open_closed_standard_streams(device) ? 0 : 1);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome{.status = -1, .out = drain(out[0]), .err = drain(err[0])};
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

// A stream that cannot be given /dev/null ends the program with a word on standard error, or
// on standard output when standard error is the stream that stays closed.
TEST(StandardStreams, OneThatCannotBeOpenedIsToldWhereAPersonMaySeeIt) {
    const std::string kMissing = "/nonexistent/null";
    const std::string kWhy = " is closed, and " + kMissing +
                             " cannot be opened in its place: No such file or directory\n";
    const struct {
        std::vector<int> closed;
        std::string out, err;
    } kCases[] = {
        {{STDIN_FILENO}, "", "standard input" + kWhy},
        {{STDOUT_FILENO}, "", "standard output" + kWhy},
        {{STDERR_FILENO}, "standard error" + kWhy, ""},
    };
    for (const auto& c : kCases) {
        const Outcome outcome = started_with_closed(c.closed, kMissing.c_str());
        EXPECT_EQ(outcome.status, 1) << c.closed[0];
        EXPECT_EQ(outcome.out, c.out) << c.closed[0];
        EXPECT_EQ(outcome.err, c.err) << c.closed[0];
    }
    EXPECT_EQ(started_with_closed({STDIN_FILENO, STDERR_FILENO}, "/dev/null").status, 0);
}

}  // namespace
