#include "lib/task_runtime.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tessel_lib {

// One thread per application with reads queued, started when its first read comes and ended
// when its queue is empty; at most kMostAppReads of them, the other applications waiting in
// turn for one that is done with its own.
class TaskRuntime::AppReads {
  public:
    void run(std::int32_t pid, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        auto [queue, fresh] = queued_.try_emplace(pid);
        queue->second.push_back(std::move(work));
        if (!fresh) return;  // a thread serves it, or it waits for one
        if (running_ == kMostAppReads) {
            waiting_.push_back(pid);
            return;
        }
        join_finished();
        ++running_;
        std::thread thread([this, pid] { serve(pid); });
        auto id = thread.get_id();
        threads_.emplace(id, std::move(thread));
    }

    // Waits until every read queued so far has run.
    void drain() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return running_ == 0; });
        join_finished();
    }

  private:
    void serve(std::int32_t pid) {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto queue = queued_.find(pid);
            if (queue->second.empty()) {
                queued_.erase(queue);
                if (waiting_.empty()) break;
                pid = waiting_.front();
                waiting_.pop_front();
                continue;
            }
            auto work = std::move(queue->second.front());
            queue->second.pop_front();
            lock.unlock();
            work();
            work = nullptr;  // what it holds goes with the read, not with the next one
            lock.lock();
        }
        --running_;
        finished_.push_back(std::this_thread::get_id());
        ended_.notify_all();
    }

    // With mutex_ held. The threads in finished_ have nothing left to do but return.
    void join_finished() {
        for (auto id : finished_) {
            auto thread = threads_.find(id);
            thread->second.join();
            threads_.erase(thread);
        }
        finished_.clear();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    // The reads not yet started, per application with a thread or waiting for one.
    std::map<std::int32_t, std::deque<std::function<void()>>> queued_;
    std::deque<std::int32_t> waiting_;  // applications without a thread, in order
    std::size_t running_ = 0;
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread::id> finished_;
};

TaskRuntime::TaskRuntime(int task_threads, int blocking_threads)
    : tasks_(std::make_unique<boost::asio::thread_pool>(task_threads)),
      blocking_(std::make_unique<boost::asio::thread_pool>(blocking_threads)),
      listings_(std::make_unique<boost::asio::thread_pool>(1)),
      app_reads_(std::make_unique<AppReads>()) {}

TaskRuntime::~TaskRuntime() {
    shutdown();
}

void TaskRuntime::run_task(std::function<void()> task) {
    boost::asio::post(*tasks_, std::move(task));
}

void TaskRuntime::run_blocking(std::function<void()> work) {
    boost::asio::post(*blocking_, std::move(work));
}

void TaskRuntime::run_listing(std::function<void()> work) {
    boost::asio::post(*listings_, std::move(work));
}

void TaskRuntime::run_app_read(std::int32_t pid, std::function<void()> work) {
    app_reads_->run(pid, std::move(work));
}

void TaskRuntime::shutdown() {
    tasks_->join();
    blocking_->join();
    listings_->join();
    app_reads_->drain();
}

}  // namespace tessel_lib
