/*
 * Checks scroll direction, pixel smoothing, detection of rival utilities and the scroll test
 * report against a simulated Machine whose clock moves only when a test advances it. Tests that
 * scroll put preferences and running processes in place first, then apply a Config, then hand
 * events to tap. A returned pointer means the event goes on, possibly with negated fields; nullptr
 * means it was swallowed and its distance comes back as posted steps once the clock advances. The
 * utility and system direction findings live in scroll_state, which the detection tests read
 * directly.
 */
#include "engine/scroll.h"

#include <thread>

#include <gtest/gtest.h>

#include "device_fixture.h"

namespace {

using namespace devices_test;
using tessel_lib::config::Config;
using tessel_lib::engine::smooth_step;
namespace field = tessel_platform::event_field;
using tessel_platform::kAnyApplication;

// ReversalMatrix compares these fields one by one with a copy taken before tap, so a reversal that
// misses one of them fails with its number in the message.
constexpr std::uint32_t kDeltaFields[] = {11, 12, 93, 94, 96, 97};

// Sets only the scroll scene and its three options and leaves everything else at the Config
// defaults. Tests that need the scene off or the program paused change the returned copy before
// apply.
Config scroll_settings(const std::string& mouse, const std::string& pad, bool smooth) {
    Config c;
    c.scenes.scroll = true;
    c.scroll.mouse = mouse;
    c.scroll.pad = pad;
    c.scroll.smooth = smooth;
    return c;
}

void set_system_natural(Machine& m, bool natural) {
    m.preferences.set(kAnyApplication, "com.apple.swipescrolldirection", natural);
}

// Takes the posts out of the machine, so a second call sees only what was posted since the first;
// TickAgainstTheScrollDropsTheRest relies on that. Along the way it requires that every step
// carries the program's own mark and is flagged continuous, as pixel scrolling is. Pass times to
// get the posting time of each step at the same index.
std::vector<std::int64_t> posted_steps(Machine& m, std::vector<std::int64_t>* times = nullptr) {
    std::vector<std::int64_t> steps;
    for (const auto& p : m.posts.take()) {
        EXPECT_TRUE(p.event.is_own());
        EXPECT_EQ(p.event.field(field::kScrollIsContinuous), 1);
        steps.push_back(p.event.field(field::kScrollPointDeltaAxis1));
        if (times) times->push_back(p.at_ms);
    }
    return steps;
}

// Feeds each rest back in until the step is 0. The expected values fit a fifth of what is pending,
// rounded, but at least 1: 40 gives 8 and leaves 32, 32 gives 6 (6.4), 26 gives 5 (5.2). The tail
// of ones comes from that minimum, without which 2 pending pixels would round to 0 and be lost.
// The steps add up to exactly 40.
TEST(SmoothStep, OneWheelLineIsFifteenSteps) {
    std::vector<std::int32_t> steps;
    double pending = 40;
    while (true) {
        auto s = smooth_step(pending);
        if (s.step == 0) break;
        steps.push_back(s.step);
        pending = s.rest;
    }
    EXPECT_EQ(steps, (std::vector<std::int32_t>{8, 6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1}));
    // Half a pixel still makes a whole step and leaves nothing, while 0.49 is dropped with its
    // rest cleared, so the loop above cannot stall on a fraction. The sign is kept, and a huge
    // distance is capped at the largest 32-bit integer instead of overflowing.
    EXPECT_EQ(smooth_step(-0.5), (tessel_lib::engine::SmoothStep{-1, 0}));
    EXPECT_EQ(smooth_step(0.49), (tessel_lib::engine::SmoothStep{0, 0}));
    EXPECT_EQ(smooth_step(-3).step, -1);
    EXPECT_EQ(smooth_step(1e12).step, 2147483647);
}

// Which events get their six delta fields negated: the device kind's wish against the system
// setting, unless another utility sets the direction.
TEST(ScrollDirection, ReversalMatrix) {
    struct Case {
        bool system_natural;
        const char* mouse;
        const char* pad;
        bool other_utility;
        bool continuous;
        bool reversed;
    };
    // A row is reversed when the wish for that device differs from the system setting and no other
    // utility is in charge. For example, system natural with a classic wheel is reversed, while
    // the same settings with a continuous event follow the pad's wish, natural, and stay as they
    // are.
    const Case cases[] = {
        {true, "classic", "natural", false, false, true},  // wheel wants classic
        {true, "natural", "natural", false, false, false},
        {false, "natural", "natural", false, false, true},
        {false, "classic", "natural", false, false, false},
        {true, "classic", "natural", true, false, false},  // another utility is in charge
        {true, "classic", "natural", false, true, false},  // trackpad wants natural
        {true, "classic", "classic", false, true, true},
        {false, "classic", "natural", false, true, true},
        {false, "classic", "classic", true, true, false},
    };
    for (const auto& c : cases) {
        Machine m;
        set_system_natural(m, c.system_natural);
        if (c.other_utility) m.running.start("UnnaturalScrollWheels");
        // Smoothing is off so that the wheel event itself comes back from tap and its fields can
        // be compared; with smoothing on it would be swallowed.
        m.apply(scroll_settings(c.mouse, c.pad, false));
        Event e = c.continuous ? trackpad(-30) : wheel(-2, 1);
        Event before = e;
        ASSERT_EQ(m.tap(e), &e);
        for (auto f : kDeltaFields) {
            EXPECT_EQ(e.field(f), c.reversed ? -before.field(f) : before.field(f))
                << "field " << f << " system " << c.system_natural << " mouse " << c.mouse
                << " pad " << c.pad << " other " << c.other_utility << " pad event "
                << c.continuous;
        }
    }
}

TEST(ScrollDirection, SceneOffOrPausedPassesUntouched) {
    Machine m;
    set_system_natural(m, true);
    // These settings would both reverse and smooth a wheel event if the scene were active, so an
    // unchanged event proves that the switch, not a matching direction, kept it alone.
    Config off = scroll_settings("classic", "natural", true);
    off.scenes.scroll = false;
    m.apply(off);
    Event e = wheel(-1);
    Event before = e;
    EXPECT_EQ(m.tap(e), &e);
    EXPECT_EQ(e, before);

    Config paused = scroll_settings("classic", "natural", true);
    paused.paused = true;
    m.apply(paused);
    EXPECT_EQ(m.tap(e), &e);
    EXPECT_EQ(e, before);
    // Smoothed steps are posted later by the clock, so time has to pass before an empty list means
    // anything.
    m.clock->advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(m.posts.take().empty());
}

TEST(SmoothScroll, WheelLineBecomesPixelStepsEightMsApart) {
    Machine m;
    set_system_natural(m, true);
    m.apply(scroll_settings("classic", "natural", true));
    Event e = wheel(1);
    EXPECT_EQ(m.tap(e), nullptr) << "a smoothed wheel event is swallowed";
    // Far more than needed: 15 steps at 8 ms spacing, the first at once, end after 112 ms.
    m.clock->advance(std::chrono::milliseconds(500));
    std::vector<std::int64_t> times;
    // Reversed (the system is natural, the wheel wants classic): the steps go the other way.
    EXPECT_EQ(posted_steps(m, &times), (std::vector<std::int64_t>{-8, -6, -5, -4, -3, -3, -2, -2,
                                                                  -1, -1, -1, -1, -1, -1, -1}));
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 8);
    EXPECT_EQ(m.clock->pending_timers(), 0u) << "the worker ends once dry";

    // A trackpad event is never smoothed.
    Event pad = trackpad(5);
    EXPECT_EQ(m.tap(pad), &pad);
}

TEST(SmoothScroll, OtherUtilityStillSmoothsInItsOwnDirection) {
    Machine m;
    set_system_natural(m, true);
    m.running.start("Scroll Reverser");
    // With inversion on, Scroll Reverser owns the direction. The settings are those of the
    // previous test, where the first step was -8; here it must be +8, since only the smoothing is
    // left to this program.
    m.preferences.set("com.pilotmoon.scroll-reverser", "InvertScrollingOn", true);
    m.apply(scroll_settings("classic", "natural", true));
    Event e = wheel(1);
    EXPECT_EQ(m.tap(e), nullptr);
    m.clock->advance(std::chrono::milliseconds(500));
    auto steps = posted_steps(m);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 8);
}

TEST(SmoothScroll, TickAgainstTheScrollDropsTheRest) {
    Machine m;
    // The system setting and the classic wheel agree, so nothing is reversed and positive steps
    // mean upward.
    set_system_natural(m, false);
    m.apply(scroll_settings("classic", "natural", true));
    Event up = wheel(3);  // 120 px upward
    EXPECT_EQ(m.tap(up), nullptr);
    m.clock->advance(std::chrono::milliseconds(16));  // steps at 0, 8, 16
    // 120 gives 24 and leaves 96, then 19 (19.2) leaves 77, then 15 (15.4) leaves 62.
    EXPECT_EQ(posted_steps(m), (std::vector<std::int64_t>{24, 19, 15}));
    // A tick in the other direction must discard those 62 pixels. If they were merely added up, 62
    // - 40 would leave 22 pixels still going up, and the sign check below would fail.
    Event down = wheel(-1);
    EXPECT_EQ(m.tap(down), nullptr);
    m.clock->advance(std::chrono::milliseconds(500));
    auto steps = posted_steps(m);
    std::int64_t sum = 0;
    for (auto s : steps) {
        EXPECT_LT(s, 0);
        sum += s;
    }
    EXPECT_EQ(sum, -40) << "only the new downward line is scrolled";
}

// The tap thread adds wheel deltas while the worker runs on the clock's thread: every pixel is
// scrolled and no two workers ever run (their steps would share a time).
TEST(SmoothScroll, WorkerHandOffUnderConcurrentTicks) {
    Machine m;
    set_system_natural(m, false);
    m.apply(scroll_settings("classic", "natural", true));
    // Atomic because the clock thread reads it while this thread writes it.
    std::atomic<bool> done{false};
    std::thread clock_thread([&] {
        while (!done)
            m.clock->advance(std::chrono::milliseconds(1));
    });
    // All ticks go the same way, so none of them may discard pending pixels and the total is known
    // in advance: 200 lines of 40 pixels. Yielding on every third tick varies how the two threads
    // interleave.
    for (int i = 0; i < 200; ++i) {
        Event e = wheel(1);
        m.tap(e);
        if (i % 3 == 0) std::this_thread::yield();
    }
    // Time must keep moving until the last pixel is posted, so the clock thread is stopped only
    // after the worker flag is down and no timer is left. Stopping it earlier would strand the
    // rest and make the sum too small.
    while (m.engine.scroll_state().smooth_worker_running.load() || m.clock->pending_timers() > 0) {
        std::this_thread::yield();
    }
    done = true;
    // After the join no other thread posts, so the steps can be collected in one go.
    clock_thread.join();
    std::vector<std::int64_t> times;
    auto steps = posted_steps(m, &times);
    std::int64_t sum = 0;
    for (auto s : steps)
        sum += s;
    EXPECT_EQ(sum, 200 * 40);
    // The gap may exceed 8 ms, because a worker can run dry and a later tick start a new one.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 8);
}

TEST(ScrollReversers, DetectionFollowsTheTools) {
    struct Case {
        const char* name;
        bool reverser_running;
        std::optional<const char*> inverting;  // InvertScrollingOn as `defaults` prints it
        bool unnatural_running;
        bool defaults_missing;
        bool in_charge;
    };
    // Only a readable "0" clears Scroll Reverser. A missing setting, or a defaults tool that
    // cannot run, counts as inverting, so that the wheel is not turned round twice. The last row
    // shows that the second utility is still looked for after the first is cleared.
    const Case cases[] = {
        {"nothing running", false, std::nullopt, false, false, false},
        {"Scroll Reverser inverting", true, "1", false, false, true},
        {"Scroll Reverser with inversion off", true, "0", false, false, false},
        {"Scroll Reverser without the setting", true, std::nullopt, false, false, true},
        {"Scroll Reverser, defaults cannot run", true, "0", false, true, true},
        {"UnnaturalScrollWheels", false, std::nullopt, true, false, true},
        {"Scroll Reverser off, UnnaturalScrollWheels on", true, "0", true, false, true},
    };
    for (const auto& c : cases) {
        Machine m;
        if (c.reverser_running) m.running.start("Scroll Reverser");
        if (c.unnatural_running) m.running.start("UnnaturalScrollWheels");
        if (c.inverting) {
            m.preferences.set("com.pilotmoon.scroll-reverser", "InvertScrollingOn",
                              std::string(*c.inverting) == "1");
        }
        if (c.defaults_missing) m.preferences.set_defaults_available(false);
        tessel_lib::engine::detect_other_scroll_reversers(m.engine);
        EXPECT_EQ(m.engine.scroll_state().other_reverser.load(), c.in_charge) << c.name;
        // The state starts as "no other utility", so a finding of true is a change and logs one
        // line, while false logs nothing. The line says that other software controls the wheel
        // direction and only smoothing is done here.
        auto lines = m.log->lines();
        if (c.in_charge) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0], "[滚轮] 别的改滚轮方向的软件开着，方向交给它，这里只做顺滑");
        } else {
            EXPECT_TRUE(lines.empty()) << c.name << " logs nothing when nothing changed";
        }
    }
}

TEST(ScrollReversers, ChangeBackIsLoggedOnceAndNaturalSettingRead) {
    Machine m;
    m.running.start("UnnaturalScrollWheels");
    set_system_natural(m, false);
    tessel_lib::engine::detect_other_scroll_reversers(m.engine);
    EXPECT_FALSE(m.engine.scroll_state().system_natural_scroll.load());
    m.running.stop_named("UnnaturalScrollWheels");
    m.preferences.erase(kAnyApplication, "com.apple.swipescrolldirection");
    // The second call finds nothing new and must not repeat the log line.
    tessel_lib::engine::detect_other_scroll_reversers(m.engine);
    tessel_lib::engine::detect_other_scroll_reversers(m.engine);
    EXPECT_TRUE(m.engine.scroll_state().system_natural_scroll.load()) << "a missing key is natural";
    EXPECT_EQ(m.log->lines(),
              (std::vector<std::string>{"[滚轮] 别的改滚轮方向的软件开着，方向交给它，这里只做顺滑",
                                        "[滚轮] 别的改滚轮方向的软件关了，方向由这里设"}));
    // The first detection reads the system setting, then looks for both utilities by exact name.
    // Scroll Reverser is not running, so its inversion setting is not read in between.
    auto calls = m.processes.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, "/usr/bin/defaults");
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"read", "-g", "com.apple.swipescrolldirection"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-xq", "Scroll Reverser"}));
    EXPECT_EQ(calls[2].args, (std::vector<std::string>{"-xq", "UnnaturalScrollWheels"}));
}

TEST(ScrollTestReport, SameStateWithin150MsIsSentOnce) {
    Machine m;
    set_system_natural(m, true);
    std::vector<tessel_lib::engine::ScrollTest> sent;
    m.engine.slots().scroll_test.set([&](tessel_lib::engine::ScrollTest t) { sent.push_back(t); });
    m.apply(scroll_settings("classic", "natural", false));
    m.engine.set_scroll_testing(true);

    // Moves the clock first, so after_ms is the gap since the previous scroll, then runs the work
    // that is due so that a report is delivered before the next event.
    auto scroll_at = [&](Event e, int after_ms) {
        m.clock->advance(std::chrono::milliseconds(after_ms));
        m.tap(e);
        m.clock->run_due();
    };
    scroll_at(wheel(-1), 0);
    scroll_at(wheel(-1), 100);  // same state: dropped
    scroll_at(wheel(-1), 200);  // same state, 300 ms after the last report
    scroll_at(wheel(1), 0);     // another state at once
    scroll_at(trackpad(-4), 0);
    scroll_at(wheel(0), 0);  // no vertical delta: nothing
    using T = tessel_lib::engine::ScrollTest;
    // handUp follows the incoming event and pageDown the result after any reversal. wheel(-1)
    // gives handUp, but the reversed wheel moves the page up; the trackpad is not reversed, so
    // there both are true.
    EXPECT_EQ(sent, (std::vector<T>{
                        {.pad = false, .handUp = true, .pageDown = false, .other = false},
                        {.pad = false, .handUp = true, .pageDown = false, .other = false},
                        {.pad = false, .handUp = false, .pageDown = true, .other = false},
                        {.pad = true, .handUp = true, .pageDown = true, .other = false},
                    }));

    // While remapping is paused the event counts as not reversed: the page moves with the wheel.
    Config paused = scroll_settings("classic", "natural", false);
    paused.paused = true;
    m.apply(paused);
    // No waiting is needed: the state differs from the last report, which came from the pad.
    scroll_at(wheel(-1), 0);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back(), (T{.pad = false, .handUp = true, .pageDown = true, .other = false}));
}

}  // namespace
