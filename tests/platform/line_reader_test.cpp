#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/line_reader.h"

namespace {

using tessel_platform::LineReader;

// Every line the reader gives for `input` written into a pipe; a too long line reads as "…".
std::vector<std::string> lines_of(const std::string& input, std::size_t bound) {
    int fds[2];
    if (::pipe(fds) != 0) return {"no pipe"};
    // The writer runs beside the reader: a long input does not fit in the pipe.
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < input.size()) {
            ssize_t n = ::write(fds[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    std::vector<std::string> lines;
    LineReader reader(fds[0], bound);
    while (auto line = reader.next())
        lines.push_back(line->too_long ? "…" : line->text);
    writer.join();
    ::close(fds[0]);
    return lines;
}

using Texts = std::vector<std::string>;

TEST(LineReader, GivesEveryLineWithinTheBoundAndRefusesLongerOnes) {
    const struct {
        std::string input;
        Texts lines;
    } kCases[] = {
        {"", {}},
        {"tap KeyA\n1.5s\n", {"tap KeyA", "1.5s"}},
        {"\n\nab\n", {"", "", "ab"}},
        {"x\nab", {"x", "ab"}},                                  // the last line needs no line feed
        {"abcdefgh\nabcdefghi\nab\n", {"abcdefgh", "…", "ab"}},  // the bound itself is still a line
        {"abcdefghi", {"…"}},
        {"ab\r\n", {"ab\r"}},  // what a line holds is the driver's to judge
    };
    for (const auto& c : kCases)
        EXPECT_EQ(lines_of(c.input, 8), c.lines) << c.input;
}

// A line far longer than the bound, over many reads, is skipped to its end and the lines
// around it come through whole.
TEST(LineReader, SkipsALongLineOverManyReadsToItsEnd) {
    const std::string input =
        "before\n" + std::string(3u << 20, 'x') + "\n" + std::string(1u << 20, 'y') + "\nafter";
    EXPECT_EQ(lines_of(input, 1u << 20),
              (Texts{"before", "…", std::string(1u << 20, 'y'), "after"}));
    EXPECT_EQ(lines_of(std::string(3u << 20, 'x'), 1u << 20), (Texts{"…"}));
}

}  // namespace
