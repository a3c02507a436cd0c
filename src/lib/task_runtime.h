// The asynchronous task runtime of the slower commands: a few worker threads for tasks and a
// separate pool for blocking work (menu reading, folder listing), so that a slow listing never
// holds up a quick task.
#pragma once

#include <memory>

#include "lib/dispatcher.h"

namespace boost::asio {
class thread_pool;
}

namespace tessel_lib {

class TaskRuntime final : public TaskRunner {
  public:
    TaskRuntime(int task_threads = 1, int blocking_threads = 2);
    ~TaskRuntime() override;

    void run_task(std::function<void()> task) override;
    void run_blocking(std::function<void()> work) override;

    // Waits for everything queued so far, then stops the threads.
    void shutdown();

  private:
    std::unique_ptr<boost::asio::thread_pool> tasks_;
    std::unique_ptr<boost::asio::thread_pool> blocking_;
};

}  // namespace tessel_lib
