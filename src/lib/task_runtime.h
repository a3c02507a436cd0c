// The asynchronous task runtime of the slower commands: a few worker threads for tasks, a
// separate pool for blocking work (the running applications, the system shortcuts), so that it
// never holds up a quick task, a thread of its own for the listing of installed applications,
// which a disk of costly bundles can stretch to many seconds, and threads of their own for work
// that waits on another application (reading its menus), so that an application that answers
// slowly or never holds up only the reads of its own menus.
#pragma once

#include <memory>

#include "lib/dispatcher.h"

namespace boost::asio {
class thread_pool;
}

namespace tessel_lib {

class TaskRuntime final : public TaskRunner {
  public:
    // Reads of this many applications run at once at most; the reads of further ones wait
    // for a thread. No Mac runs that many applications that answer this slowly.
    static constexpr std::size_t kMostAppReads = 64;

    TaskRuntime(int task_threads = 1, int blocking_threads = 2);
    ~TaskRuntime() override;

    void run_task(std::function<void()> task) override;
    void run_blocking(std::function<void()> work) override;
    // Listings run one after the other.
    void run_listing(std::function<void()> work) override;
    // The reads of one application run one after the other on one thread (a later one is
    // then usually served from the shortcut cache); those of different applications at once.
    void run_app_read(std::int32_t pid, std::function<void()> work) override;

    // Waits for everything queued so far, then stops the threads.
    void shutdown();

  private:
    class AppReads;

    std::unique_ptr<boost::asio::thread_pool> tasks_;
    std::unique_ptr<boost::asio::thread_pool> blocking_;
    std::unique_ptr<boost::asio::thread_pool> listings_;
    std::unique_ptr<AppReads> app_reads_;
};

}  // namespace tessel_lib
