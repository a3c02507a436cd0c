#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "sim_machine/console_lines.h"

namespace {

using tessel_sim_machine::ConsoleAnswer;

// What the console writes for `input` in a pipe, lines applied as their own answer. The other
// reader of the pipe takes `taken` bytes the first time the console's reader has looked at it
// and not taken yet.
std::string answers_to(const std::string& input, std::size_t taken = 0) {
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], input.data(), input.size()) != ssize_t(input.size()))
        return "no pipe";
    ::close(fds[1]);
    bool first = true;
    tessel_platform::sim::LineReader lines(fds[0], 8, [&] {
        std::string part(taken, '\0');
        if (std::exchange(first, false) && ::read(fds[0], part.data(), taken) != ssize_t(taken))
            ADD_FAILURE() << "the other reader took less";
    });
    std::string answers;
    tessel_sim_machine::answer_lines(
        lines, 8,
        {.ending = [] { return false; },
         .apply =
             [](std::string_view line) {
                 return ConsoleAnswer(std::vector<std::string>{std::string(line)});
             },
         .out = [&answers](std::string_view answer) { answers += answer; }});
    ::close(fds[0]);
    return answers;
}

// A line refused as it was read is answered, never applied, and the next line is applied.
TEST(ConsoleLines, ALineCutOrTooLongIsAnsweredWithoutBeingApplied) {
    EXPECT_EQ(answers_to("echo 1\necho 2\n", 3),
              "? a line partly taken by another reader of standard input is not applied\n"
              "> echo 2\n");
    EXPECT_EQ(answers_to("echo 1 and more\necho 2\n"),
              "? a line longer than 8 bytes is not applied\n"
              "> echo 2\n");
}

}  // namespace
