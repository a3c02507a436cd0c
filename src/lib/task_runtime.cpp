#include "lib/task_runtime.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tessel_lib {

TaskRuntime::TaskRuntime(int task_threads, int blocking_threads)
    : tasks_(std::make_unique<boost::asio::thread_pool>(task_threads)),
      blocking_(std::make_unique<boost::asio::thread_pool>(blocking_threads)) {}

TaskRuntime::~TaskRuntime() {
    shutdown();
}

void TaskRuntime::run_task(std::function<void()> task) {
    boost::asio::post(*tasks_, std::move(task));
}

void TaskRuntime::run_blocking(std::function<void()> work) {
    boost::asio::post(*blocking_, std::move(work));
}

void TaskRuntime::shutdown() {
    tasks_->join();
    blocking_->join();
}

}  // namespace tessel_lib
