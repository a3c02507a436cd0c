// The bounded queue of one page's event stream.
#include <gtest/gtest.h>

#include "platform/webshell/event_frames.h"

namespace {

using tessel_platform::webshell::EventFrames;

TEST(EventFrames, EitherBoundRefusesTheFrameThatWouldPassIt) {
    const struct {
        const char* name;
        std::size_t frame_size;
        int taken;  // of 10 frames, into a queue of at most 4 frames and 100 bytes
    } cases[] = {
        {"small frames meet the frame bound", 1, 4},
        {"frames filling the byte bound exactly", 25, 4},
        {"frames passing the byte bound on the third", 40, 2},
        {"a frame alone larger than the byte bound", 150, 1},
    };
    // Four frames of 25 fill the 100 bytes exactly and fit, while a third frame of 40 would make
    // 120. The frame of 150 is taken because the queue is empty, and it then blocks the rest.
    for (const auto& c : cases) {
        EventFrames frames(4, 100);
        int taken = 0;
        for (int i = 0; i < 10; ++i)
            taken += frames.push(std::string(c.frame_size, 'x'));
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(frames.bytes(), c.frame_size * std::size_t(c.taken)) << c.name;
    }
}

TEST(EventFrames, TakingTheFramesEmptiesTheQueueForMore) {
    EventFrames frames(4, 100);
    EXPECT_TRUE(frames.push(R"({"stream":1})"));
    EXPECT_TRUE(frames.push(std::string(80, 'a')));
    // The byte bound refuses this one: 12 and 80 are queued, and 20 more would make 112.
    EXPECT_FALSE(frames.push(std::string(20, 'b')));
    // Each frame gets its data prefix and blank line here; bytes() counts the frames without them.
    EXPECT_EQ(frames.take_all(), "data: {\"stream\":1}\n\ndata: " + std::string(80, 'a') + "\n\n");
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(frames.bytes(), 0u);
    // A frame of the full 100 bytes fits only if taking the frames also reset the byte count.
    EXPECT_TRUE(frames.push(std::string(100, 'c')));
    frames.clear();
    EXPECT_EQ(frames.bytes(), 0u);
    EXPECT_EQ(frames.take_all(), "");
}

}  // namespace
