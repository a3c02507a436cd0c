// The guide's run loop in virtual time: the test thread is the main thread, and every step
// runs inside VirtualClock::advance() (or run_due()) at its own due time.
#pragma once

#include <map>
#include <memory>

#include "platform/guide_run_loop.h"
#include "platform/sim/virtual_clock.h"

namespace tessel_platform::sim {

class VirtualRunLoop final : public GuideRunLoop {
  public:
    explicit VirtualRunLoop(std::shared_ptr<VirtualClock> clock);
    ~VirtualRunLoop() override;
    // Posted steps run at the next advance() or run_due() of the clock, in posting order.
    void post(std::function<void()> fn) override;
    VirtualClock& virtual_clock() { return *clock_; }
    // Short for virtual_clock().advance(d).
    void advance(Duration d) { clock_->advance(d); }
    void run_due() { clock_->run_due(); }

  protected:
    void armed(TimerId id, Instant due) override;
    void disarmed(TimerId id) override;

  private:
    std::shared_ptr<VirtualClock> clock_;
    // Tells the clock's callbacks whether the loop is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<TimerId, TimerId> clock_timers_;  // loop timer -> clock timer
};

}  // namespace tessel_platform::sim
