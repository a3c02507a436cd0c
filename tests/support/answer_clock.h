// Virtual time that passes exactly as long as a simulated application takes to answer: every
// sleep moves it at once, so a read that costs 4 s of messages runs in microseconds and its
// cost can be read off the clock.
#pragma once

#include <atomic>

#include "platform/clock.h"

namespace tessel_test {

class AnswerClock final : public tessel_platform::Clock {
  public:
    tessel_platform::Instant now() const override {
        return tessel_platform::Instant(tessel_platform::Duration(now_.load()));
    }
    std::int64_t unix_millis() const override { return 0; }
    tessel_platform::TimerId call_after(tessel_platform::Duration, std::function<void()>) override {
        return 0;
    }
    bool cancel(tessel_platform::TimerId) override { return false; }
    void sleep_for(tessel_platform::Duration d) override {
        gate_.wait(true);
        advance(d);
    }
    bool wait_for(tessel_platform::Wakeup& w, tessel_platform::Duration d) override {
        advance(d);
        return w.take();
    }
    void advance(tessel_platform::Duration d) { now_ += d.count(); }

    // While closed, an application's answer does not come.
    void close_gate() { gate_ = true; }
    void open_gate() {
        gate_ = false;
        gate_.notify_all();
    }

  private:
    std::atomic<tessel_platform::Duration::rep> now_{0};
    std::atomic<bool> gate_{false};
};

}  // namespace tessel_test
