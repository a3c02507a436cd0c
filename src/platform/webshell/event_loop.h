// The application's event loop: the thread that calls run() is the main thread, and every
// closure posted from anywhere runs there, one at a time, in posting order, until exit.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/shell.h"

namespace tessel_platform::webshell {

class EventLoop final : public MainThread {
  public:
    // The constructing thread counts as the main thread until run() is called.
    EventLoop();

    bool post(std::function<void()> fn) override;
    // Inline on the main thread; otherwise waits until the closure ran. False when the loop
    // has ended (or ends before the closure could run).
    bool post_and_wait(std::function<void()> fn) override;
    bool is_main_thread() const override;

    // Runs `first` and then posted closures on the calling thread until exit(), and answers
    // the exit code. `first` runs before anything posted earlier (such as a page's command
    // that came in before the loop started). Closures still queued at exit are dropped;
    // posts after it fail.
    int run(std::function<void()> first = {});
    // Asks the loop to end after the closure that is running; safe from any thread. The
    // first code given wins.
    void exit(int code);
    bool exiting() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread::id main_id_;
    std::optional<int> exit_code_;
    bool ended_ = false;
};

}  // namespace tessel_platform::webshell
