#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/line_reader.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using tessel_platform::sim::LineReader;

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

// A stream of each kind that the reader meets as standard input, holding `input`: the reader
// reads `fd`; what is left is read back from `rest`.
struct ReaderStream {
    std::string name;
    int fd = -1;
    int rest = -1;
};

std::vector<ReaderStream> reader_streams_holding(const std::string& input) {
    std::vector<ReaderStream> streams;
    int fds[2];
    if (::pipe(fds) == 0 && ::write(fds[1], input.data(), input.size()) == ssize_t(input.size())) {
        ::close(fds[1]);
        streams.push_back({"pipe", fds[0], fds[0]});
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 &&
        ::write(fds[1], input.data(), input.size()) == ssize_t(input.size())) {
        ::close(fds[1]);
        streams.push_back({"socket", fds[0], fds[0]});
    }
    char name[] = "/tmp/line-reader-XXXXXX";
    if (int fd = ::mkstemp(name); fd >= 0) {
        ::unlink(name);
        if (::write(fd, input.data(), input.size()) == ssize_t(input.size()) &&
            ::lseek(fd, 0, SEEK_SET) == 0)
            streams.push_back({"file", fd, fd});
    }
    return streams;
}

std::string rest_of_stream(int fd) {
    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(n));
    return rest;
}

// Whoever reads the stream after the reader (the program started again in its place) gets
// every byte after the last line it gave, whatever kind of stream it is.
TEST(LineReader, TakesNoMoreOfTheStreamThanTheLinesItGave) {
    const std::string input = "tap KeyA\n2s\n" + std::string(30000, 'x') + "\necho 1\necho 2";
    for (const auto& stream : reader_streams_holding(input)) {
        {
            LineReader reader(stream.fd, 1u << 20);
            EXPECT_EQ(reader.next()->text, "tap KeyA") << stream.name;
            EXPECT_EQ(reader.next()->text, "2s") << stream.name;
            EXPECT_EQ(reader.next()->text, std::string(30000, 'x')) << stream.name;
        }
        EXPECT_EQ(rest_of_stream(stream.rest), "echo 1\necho 2") << stream.name;
        ::close(stream.fd);
    }
}

// What a reader gave: a too long line reads as "…", a line told cut as "(cut)".
std::string shown(const tessel_platform::sim::BoundedLine& line) {
    return line.too_long ? "…" : line.cut ? "(cut)" : line.text;
}

// Another reader takes bytes of a pipe or a socket between the reader's look and its take: the
// line they belonged to is told cut, never handed out with a piece missing, and the reader
// goes on at the next line feed, where whole lines start again.
TEST(LineReader, ALineAnotherReaderTookPartOfIsToldCut) {
    const std::string input = "echo 1\necho 2\necho 3\n";
    const struct {
        std::size_t taken;  // by the other reader, at the first take
        Texts lines;
    } kCases[] = {
        {3, {"(cut)", "echo 2", "echo 3"}},
        // A whole line went: the next one, taken in its place, cannot be told from a cut one.
        {7, {"(cut)", "echo 3"}},
        // The start of the next line went too: what the take got of it is passed over.
        {10, {"(cut)", "echo 3"}},
        {input.size(), {"(cut)"}},
    };
    for (const auto& c : kCases) {
        for (const auto& stream : reader_streams_holding(input)) {
            if (stream.name == "file") {
                ::close(stream.fd);
                continue;
            }
            bool first = true;
            LineReader reader(stream.fd, 64, [&] {
                if (!std::exchange(first, false)) return;
                std::string taken(c.taken, '\0');
                EXPECT_EQ(::read(stream.rest, taken.data(), taken.size()), ssize_t(c.taken));
            });
            Texts lines;
            while (auto line = reader.next())
                lines.push_back(shown(*line));
            EXPECT_EQ(lines, c.lines) << stream.name << ", " << c.taken << " bytes taken";
            ::close(stream.fd);
        }
    }
}

// A terminal that cannot be opened again for the reader alone (here: its other end is gone)
// leaves it reads that a stop may not end, and the reader says so; on other streams it has
// none.
TEST(LineReader, SaysWhenAStopMayWaitForTheNextLine) {
    const auto pty = tessel_test::open_pseudo_terminal();
    if (pty.input < 0) GTEST_SKIP() << pty.error;
    EXPECT_TRUE(LineReader(pty.input, 64).fallbacks().empty()) << "terminal";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(LineReader(fds[0], 64).fallbacks().empty()) << "pipe";

    ::close(pty.typed);
    const auto said = LineReader(pty.input, 64).fallbacks();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the terminal cannot be opened again"), std::string::npos) << said[0];
    for (int fd : {pty.input, fds[0], fds[1]})
        ::close(fd);
}

// Input handed over non-blocking is waited for, not taken for its end; stop() ends a wait.
TEST(LineReader, WaitsForNonBlockingInputUntilStopped) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    LineReader reader(fds[0], 64);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(fds[1], "late\n", 5), 5);
    });
    auto line = reader.next();
    writer.join();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "late");

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.stop();
    });
    EXPECT_FALSE(reader.next()) << "the writer is still there: only the stop ends the wait";
    stopper.join();
    ASSERT_EQ(::write(fds[1], "after\n", 6), 6);
    EXPECT_FALSE(reader.next()) << "nothing more is read once stopped";
    EXPECT_EQ(rest_of_stream(fds[0]), "after\n");
    ::close(fds[0]);
    ::close(fds[1]);
}

// What a reader gave, and whether its thread returned after the stop.
struct BesideAnotherReader {
    bool returned = false;
    std::vector<tessel_platform::sim::BoundedLine> lines;
};

// Reads `read_fd` while another reader, with a non-blocking description of the same stream of
// its own, takes whatever comes as soon as it comes, often between this reader's look and its
// take: five bursts of `lines` lines "echo <n>" are written into `write_fd`, then the reader is
// stopped and given 5 s to return.
BesideAnotherReader read_beside_another_reader(int read_fd, int write_fd, int lines,
                                               LineReader::Refused refused = {}) {
    BesideAnotherReader result;
    // The reader's own description stays blocking, as a shell hands it over.
    int other = ::open(("/proc/self/fd/" + std::to_string(read_fd)).c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (other < 0) {
        ADD_FAILURE() << "the stream cannot be opened again: " << std::strerror(errno);
        return result;
    }
    std::atomic<bool> done{false};
    std::thread thief([&] {
        char buffer[4096];
        while (!done.load()) {
            pollfd wait{other, POLLIN, 0};
            if (::poll(&wait, 1, 10) > 0 && ::read(other, buffer, sizeof buffer) <= 0) break;
        }
    });
    LineReader reader(read_fd, 64, {}, refused);
    auto reading = std::async(std::launch::async, [&] {
        while (auto line = reader.next())
            result.lines.push_back(std::move(*line));
    });
    for (int burst = 0; burst < 5; ++burst) {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "echo " + std::to_string(burst * lines + i) + "\n";
        EXPECT_EQ(::write(write_fd, text.data(), text.size()), ssize_t(text.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.stop();
    result.returned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    done.store(true);
    thief.join();
    ::close(other);
    if (!result.returned) {
        // Blocked in a read: bytes written now let it go, so that the test can end.
        const std::string lots(1u << 16, '\n');
        ::fcntl(write_fd, F_SETFL, O_NONBLOCK);
        EXPECT_GT(::write(write_fd, lots.data(), lots.size()), 0);
        reading.wait();
    }
    return result;
}

// On a pipe the reader never waits where the stop cannot reach it, and hands out only lines
// that were written, or a line told cut.
TEST(LineReader, AnotherReaderOfThePipeNeitherBlocksTheStopNorCorruptsALine) {
    std::set<std::string> written;
    for (int i = 0; i < 200; ++i)
        written.insert("echo " + std::to_string(i));
    int told_cut = 0;
    for (int round = 0; round < 20; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const BesideAnotherReader run = read_beside_another_reader(fds[0], fds[1], 40);
        ::close(fds[0]);
        ::close(fds[1]);
        ASSERT_TRUE(run.returned) << "round " << round << ": the reader's thread did not return";
        for (const auto& line : run.lines) {
            told_cut += line.cut;
            EXPECT_TRUE(line.cut || written.contains(line.text)) << "\"" << line.text << "\"";
        }
    }
    std::cout << "[ figures  ] lines told cut in 20 rounds: " << told_cut << "\n";
}

// Each fallback is said, and the stop still ends the reader while another reader of the pipe
// takes what comes (a pipe read a byte at a time may then hand out pieces of two lines, as a
// terminal in raw mode does).
TEST(LineReader, SaysEachFallbackAndStillStops) {
    const struct {
        const char* what;
        LineReader::Refused refused;
        std::vector<std::string> said;
    } cases[] = {
        {"no wake-up descriptor", {.wakeup = true}, {"no descriptor to wake a wait with"}},
        {"no copy pipe", {.copy_pipe = true}, {"no pipe to look at its bytes through"}},
        {"neither",
         {.wakeup = true, .copy_pipe = true},
         {"no descriptor to wake a wait with", "no pipe to look at its bytes through"}},
    };
    char buffer[16];
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        {
            LineReader alone(fds[0], 64, {}, c.refused);
            const auto said = alone.fallbacks();
            ASSERT_EQ(said.size(), c.said.size()) << c.what;
            for (std::size_t i = 0; i < said.size(); ++i)
                EXPECT_TRUE(said[i].starts_with(c.said[i])) << c.what << ": " << said[i];
            ASSERT_EQ(::write(fds[1], "one\ntwo\nrest", 12), 12);
            EXPECT_EQ(alone.next()->text, "one") << c.what;
            EXPECT_EQ(alone.next()->text, "two") << c.what;
            ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 4) << c.what << ": the rest is left";
        }
        const BesideAnotherReader run = read_beside_another_reader(fds[0], fds[1], 40, c.refused);
        ::close(fds[0]);
        ::close(fds[1]);
        EXPECT_TRUE(run.returned) << c.what << ": the reader's thread did not return";
    }
}

// A terminal in line mode gives each line whole to one of its readers, and the stop still ends
// the reader. A line at a time, both readers wake for each line and race for it.
TEST(LineReader, AnotherReaderOfTheTerminalNeitherBlocksTheStopNorCutsALine) {
    std::set<std::string> written;
    for (int i = 0; i < 5; ++i)
        written.insert("echo " + std::to_string(i));
    for (int round = 0; round < 50; ++round) {
        const auto pty = tessel_test::open_pseudo_terminal();
        if (pty.input < 0) GTEST_SKIP() << pty.error;
        const BesideAnotherReader run = read_beside_another_reader(pty.input, pty.typed, 1);
        ::close(pty.input);
        ::close(pty.typed);
        ASSERT_TRUE(run.returned) << "round " << round << ": the reader's thread did not return";
        for (const auto& line : run.lines)
            EXPECT_TRUE(!line.cut && written.contains(line.text))
                << "round " << round << ": \"" << line.text << "\"";
    }
}

}  // namespace
