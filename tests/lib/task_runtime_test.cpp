// The task runtime's threads for reads that wait on other applications: one application's
// reads in order, different applications at once, a bounded number of threads, and a
// shutdown that lets every queued read run.
#include "lib/task_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/eventually.h"

namespace tessel_lib {
namespace {

// Reads that hold until their application is let go, and a record of what ran.
class Reads {
  public:
    std::function<void()> read(std::int32_t pid, std::string name) {
        return [this, pid, name = std::move(name)] {
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            ++running_;
            peak_ = std::max(peak_, running_);
            let_go_cv_.wait(lock, [&] { return let_go_.contains(pid); });
            --running_;
            finished_.push_back(name);
        };
    }
    void let_go(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        let_go_.insert(pid);
        let_go_cv_.notify_all();
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::string> finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    int peak() {
        std::lock_guard lock(mutex_);
        return peak_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable let_go_cv_;
    std::set<std::int32_t> let_go_;
    std::vector<std::string> started_, finished_;
    int running_ = 0, peak_ = 0;
};

TEST(TaskRuntime, AppReadsInOrderPerApplicationAndAtOnceAcrossThem) {
    Reads reads;
    TaskRuntime runtime;
    runtime.run_app_read(1, reads.read(1, "1a"));
    runtime.run_app_read(1, reads.read(1, "1b"));
    runtime.run_app_read(2, reads.read(2, "2"));
    reads.let_go(2);  // while application 1's first read still waits
    EXPECT_TRUE(tessel_test::eventually([&] { return reads.started().size() == 2; }));
    EXPECT_TRUE(tessel_test::eventually([&] { return reads.finished().size() == 1; }));
    auto started = reads.started();
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"1a", "2"}));
    reads.let_go(1);
    runtime.shutdown();
    EXPECT_EQ(reads.finished(), (std::vector<std::string>{"2", "1a", "1b"}));
}

TEST(TaskRuntime, AppReadsUseABoundedNumberOfThreads) {
    constexpr auto kMost = static_cast<std::int32_t>(TaskRuntime::kMostAppReads);
    Reads reads;
    TaskRuntime runtime;
    for (std::int32_t pid = 1; pid <= kMost + 2; ++pid)
        runtime.run_app_read(pid, reads.read(pid, std::to_string(pid)));
    EXPECT_TRUE(tessel_test::eventually([&] { return reads.started().size() == kMost; }));
    reads.let_go(1);  // its thread takes up the next application in turn
    EXPECT_TRUE(tessel_test::eventually([&] { return reads.started().size() == kMost + 1; }));
    EXPECT_EQ(reads.started().back(), std::to_string(kMost + 1));
    for (std::int32_t pid = 2; pid <= kMost + 2; ++pid)
        reads.let_go(pid);
    runtime.shutdown();
    EXPECT_EQ(reads.finished().size(), static_cast<std::size_t>(kMost + 2));
    EXPECT_EQ(reads.peak(), kMost);
}

}  // namespace
}  // namespace tessel_lib
