// The engine's short-lived work (delayed key actions, hold and double-press timers, actions that
// start child processes) runs as clock timers instead of threads of its own, so that virtual
// time drives it exactly in tests; in the program the clock's timer thread runs them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "platform/clock.h"

namespace tessel_lib::engine {

class TimerRegistry {
  public:
    explicit TimerRegistry(tessel_platform::Clock& clock) : clock_(clock) {}
    // Cancels what has not run yet and waits for callbacks that are running.
    ~TimerRegistry();

    void start(tessel_platform::Duration delay, std::function<void()> fn);
    std::size_t pending() const;

  private:
    tessel_platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::set<tessel_platform::TimerId> pending_;
    std::set<tessel_platform::TimerId> in_flight_;
    std::size_t running_ = 0;
    bool closing_ = false;
};

}  // namespace tessel_lib::engine
