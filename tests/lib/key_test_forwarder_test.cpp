// The key-test forwarder hands records from the tap thread to the pages, in order, and sends
// what is still queued before it ends.
#include "lib/key_test_forwarder.h"

#include <gtest/gtest.h>

#include "platform/sim/recording_shell.h"

namespace tessel_lib {
namespace {

TEST(KeyTestForwarder, SendsEveryRecordInOrderFromItsOwnThread) {
    tessel_platform::sim::RecordingEmitter emitter;
    {
        KeyTestForwarder forwarder(emitter);
        std::thread tap([&] {
            for (int i = 0; i < 200; ++i)
                forwarder.send(engine::KeyTest{"KeyA", -1, std::to_string(i), i % 2 == 1});
        });
        tap.join();
    }
    auto sent = emitter.take();
    ASSERT_EQ(sent.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(sent[i].window, "");
        EXPECT_EQ(sent[i].event, "key-test");
        EXPECT_EQ(sent[i].payload["note"].get<std::string>(), std::to_string(i));
    }
}

}  // namespace
}  // namespace tessel_lib
