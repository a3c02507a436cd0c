/*
 * Runs an event loop on a second thread and posts work to it from other threads. The tests check
 * that a waiting post returns once its work has run, that work keeps its order, and that posts are
 * refused, and waiters released, once the loop has ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/webshell/event_loop.h"

namespace {

namespace ws = tessel_platform::webshell;

TEST(EventLoop, RunsPostedWorkInOrderOnTheMainThread) {
    ws::EventLoop loop;
    std::vector<int> order;
    std::thread::id main_id;
    std::thread runner([&] {
        main_id = std::this_thread::get_id();
        EXPECT_EQ(loop.run(), 3);
    });
    std::vector<std::thread> posters;
    std::atomic<int> on_main{0};
    for (int i = 0; i < 4; ++i) {
        posters.emplace_back([&, i] {
            // The vector needs no lock: all four appends happen on the loop's thread, and the test
            // reads it only after joining the posters, which wait for their work.
            EXPECT_TRUE(loop.post_and_wait([&, i] {
                if (loop.is_main_thread()) ++on_main;
                // Work posted from the main thread itself runs inline.
                EXPECT_TRUE(loop.post_and_wait([&, i] { order.push_back(i); }));
            }));
        });
    }
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(on_main, 4);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_TRUE(loop.post([&] { order.push_back(10); }));
    EXPECT_TRUE(loop.post([&] { order.push_back(11); }));
    // Posted last, so 10 and 11 are already in the vector when run() ends and returns 3.
    EXPECT_TRUE(loop.post([&] { loop.exit(3); }));
    runner.join();
    EXPECT_EQ(order.back(), 11);
    EXPECT_FALSE(loop.is_main_thread());
    EXPECT_FALSE(loop.post([] {}));
    EXPECT_FALSE(loop.post_and_wait([] {}));
}

TEST(EventLoop, AWaitingPosterIsReleasedWhenTheLoopEndsFirst) {
    ws::EventLoop loop;
    std::promise<void> blocked;
    std::thread runner([&] { loop.run(); });
    ASSERT_TRUE(loop.post([&] {
        blocked.set_value();
        loop.exit(0);
    }));
    blocked.get_future().wait();
    // Queued behind the exit: dropped, and the waiter hears about it.
    std::atomic<bool> ran{false};
    std::thread waiter([&] { EXPECT_FALSE(loop.post_and_wait([&] { ran = true; })); });
    waiter.join();
    runner.join();
    EXPECT_FALSE(ran);
}

}  // namespace
