#include "platform/stream_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tessel_platform::StreamWriter;

// Behind a reader that stopped reading, no writer waits: what finds no room is dropped whole,
// the rest comes in order once the reader reads again, and the drop is said where it happened.
TEST(StreamWriter, NeverWaitsOnAStalledReaderAndKeepsTheOrderOfWhatItWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string read;
    {
        ASSERT_GT(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
        StreamWriter writer(fds[1], 16u << 10);
        int next = 0;
        int kept = 0;
        // Twice, with a pause for the writer's thread: the pipe is full by the second drop.
        for (std::size_t drops : {1u, 2u}) {
            while (writer.dropped() < drops)
                kept += writer.write("line " + std::to_string(next++) + "\n");
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(writer.dropped(), static_cast<std::size_t>(next - kept));
        EXPECT_FALSE(writer.finish(10ms)) << "nobody reads";

        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                read.append(buffer, static_cast<std::size_t>(n));
        });
        EXPECT_TRUE(writer.finish(10s));
        EXPECT_TRUE(writer.write("after\n"));
        EXPECT_TRUE(writer.finish(10s));
        ::close(fds[1]);
        reader.join();
    }
    ::close(fds[0]);

    std::istringstream lines(read);
    int last = -1;
    bool said = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("line ")) {
            const int n = std::stoi(line.substr(5));
            EXPECT_GT(n, last) << line;
            EXPECT_EQ(line, "line " + std::to_string(n));
            last = n;
        } else if (line.ends_with("lines of output were dropped: nobody was reading them)")) {
            said = true;
        } else {
            EXPECT_EQ(line, "after");
        }
    }
    EXPECT_TRUE(said) << read.substr(read.size() - 200);
    EXPECT_TRUE(read.ends_with("after\n"));
}

}  // namespace
