// Clock::make_alarm on the real clock and in virtual time. Real-time cases never bound how late
// something happens: they wait (with a generous limit) for a marker timer due after everything
// the case expects, and the clock runs its timers in due order on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/virtual_clock.h"

using namespace tessel_platform;
using namespace std::chrono_literals;

namespace {

// When the alarm ran, as its callback saw the clock.
class Firings {
  public:
    void add(Instant at) {
        std::lock_guard lock(mutex_);
        at_.push_back(at);
    }
    std::vector<Instant> all() const {
        std::lock_guard lock(mutex_);
        return at_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Instant> at_;
};

struct RealRig {
    std::shared_ptr<Clock> clock = real_clock();
    // Returns once every timer due up to `d` from now has run.
    void settle(Duration d) {
        Wakeup marker;
        clock->call_after(d, [&] { marker.notify(); });
        ASSERT_TRUE(clock->wait_for(marker, 30s));
    }
    // Runs `arrange` while a timer holds the clock's one thread, so that nothing it arms can come
    // due part way through, however slowly the test runs (a sanitizer, a busy machine).
    template <typename Fn>
    auto held(Fn&& arrange) {
        auto go = std::make_shared<Wakeup>();
        clock->call_after(0ms, [clock = clock, go] { clock->wait_for(*go, 30s); });
        auto result = arrange();
        go->notify();
        return result;
    }
};

struct VirtualRig {
    std::shared_ptr<VirtualClock> virtual_clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Clock> clock = virtual_clock;
    void settle(Duration d) { virtual_clock->advance(d); }
    // Virtual time stands still while a case arranges.
    template <typename Fn>
    auto held(Fn&& arrange) {
        return arrange();
    }
};

// A clock without an alarm of its own, so that it gets the one made of call_after and cancel.
class PlainClock final : public Clock {
  public:
    explicit PlainClock(VirtualClock& time) : time_(time) {}
    Instant now() const override { return time_.now(); }
    std::int64_t unix_millis() const override { return time_.unix_millis(); }
    TimerId call_after(Duration delay, std::function<void()> fn) override {
        return time_.call_after(delay, std::move(fn));
    }
    bool cancel(TimerId id) override { return time_.cancel(id); }
    void sleep_for(Duration d) override { time_.sleep_for(d); }
    bool wait_for(Wakeup& w, Duration d) override { return time_.wait_for(w, d); }

  private:
    VirtualClock& time_;
};

struct PlainRig {
    VirtualClock time;
    std::shared_ptr<Clock> clock = std::make_shared<PlainClock>(time);
    void settle(Duration d) { time.advance(d); }
    template <typename Fn>
    auto held(Fn&& arrange) {
        return arrange();
    }
};

struct AlarmCase {
    std::string name;
    // Arms (and so on) `alarm` relative to `t0`; gives the time before which it must not run.
    std::function<Instant(Alarm& alarm, Instant t0)> arrange;
    std::size_t firings;
};

const std::vector<AlarmCase>& alarm_cases() {
    static const std::vector<AlarmCase> cases{
        {"armed",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 10ms);
             return t0 + 10ms;
         },
         1},
        {"armed for a time gone by",
         [](Alarm& a, Instant t0) {
             a.arm(t0 - 1s);
             return t0 - 1s;
         },
         1},
        {"re-armed later",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 5ms);
             a.arm(t0 + 30ms);
             return t0 + 30ms;
         },
         1},
        {"re-armed sooner",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 1h);
             a.arm(t0 + 10ms);
             return t0 + 10ms;
         },
         1},
        {"brought forward",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 1h);
             a.arm_by(t0 + 10ms);
             return t0 + 10ms;
         },
         1},
        {"not put back",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 10ms);
             a.arm_by(t0 + 1h);
             return t0 + 10ms;
         },
         1},
        {"armed by arm_by alone",
         [](Alarm& a, Instant t0) {
             a.arm_by(t0 + 10ms);
             return t0 + 10ms;
         },
         1},
        {"disarmed",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 10ms);
             a.disarm();
             return t0;
         },
         0},
        {"disarmed, then brought forward",
         [](Alarm& a, Instant t0) {
             a.arm(t0 + 10ms);
             a.disarm();
             a.arm_by(t0 + 20ms);
             return t0 + 20ms;
         },
         1},
    };
    return cases;
}

template <typename Rig>
class AlarmTest : public ::testing::Test {
  protected:
    Rig rig;
    Clock& clock() { return *rig.clock; }
};

using Rigs = ::testing::Types<RealRig, VirtualRig, PlainRig>;
TYPED_TEST_SUITE(AlarmTest, Rigs);

TYPED_TEST(AlarmTest, RunsOnceNeverBeforeItsTime) {
    Clock& clock = this->clock();
    for (const AlarmCase& c : alarm_cases()) {
        SCOPED_TRACE(c.name);
        Firings firings;
        auto alarm = clock.make_alarm([&] { firings.add(clock.now()); });
        Instant not_before = this->rig.held([&] { return c.arrange(*alarm, clock.now()); });
        this->rig.settle(100ms);
        this->rig.settle(100ms);  // and not again
        std::vector<Instant> at = firings.all();
        ASSERT_EQ(at.size(), c.firings);
        for (Instant t : at)
            EXPECT_GE(t, not_before);
    }
}

TYPED_TEST(AlarmTest, ArmsAgainAfterItRanAndFromItsOwnCallback) {
    Clock& clock = this->clock();
    std::atomic<int> runs{0};
    std::unique_ptr<Alarm> alarm;
    alarm = clock.make_alarm([&] {
        if (++runs < 3) alarm->arm(clock.now() + 5ms);
    });
    alarm->arm(clock.now() + 5ms);
    // Each re-arming counts from when its run came: the room covers a thread that runs late.
    this->rig.settle(500ms);
    EXPECT_EQ(runs.load(), 3);

    // Once it ran, it is no longer armed: bringing it forward arms it afresh.
    alarm->arm_by(clock.now() + 5ms);
    this->rig.settle(100ms);
    EXPECT_EQ(runs.load(), 4);
}

TYPED_TEST(AlarmTest, DestroyedWhileArmedNeverRuns) {
    Clock& clock = this->clock();
    std::atomic<int> runs{0};
    auto alarm = clock.make_alarm([&] { ++runs; });
    this->rig.held([&] {
        alarm->arm(clock.now() + 10ms);
        alarm.reset();
        return true;
    });
    this->rig.settle(100ms);
    EXPECT_EQ(runs.load(), 0);
}

TEST(VirtualAlarm, RunsAtItsTimeAfterTimersDueThenThatWereStartedFirst) {
    VirtualClock clock;
    std::vector<std::string> ran;
    auto alarm =
        clock.make_alarm([&] { ran.push_back("alarm@" + std::to_string(clock.millis_since({}))); });
    clock.call_after(10ms, [&] { ran.push_back("before"); });
    alarm->arm(clock.now() + 10ms);
    clock.call_after(10ms, [&] { ran.push_back("after"); });
    clock.advance(9ms);
    EXPECT_TRUE(ran.empty());
    clock.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "alarm@10", "after"}));
}

TEST(RealAlarm, DestructionWaitsForTheCallbackThatIsRunning) {
    auto clock = real_clock();
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyed_while_running{false};
    auto alarm = clock->make_alarm([&] {
        entered = true;
        while (!release)
            std::this_thread::yield();
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        destroyed_while_running = destroyed.load();
    });
    alarm->arm(clock->now());
    while (!entered)
        std::this_thread::yield();
    std::thread destroyer([&] {
        alarm.reset();
        destroyed = true;
    });
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(destroyed.load());
    release = true;
    destroyer.join();
    EXPECT_FALSE(destroyed_while_running.load());
}

}  // namespace
