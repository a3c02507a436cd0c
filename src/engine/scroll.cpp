/*
 * Turns scroll-wheel input into the direction wanted for each kind of device and, for line-based
 * wheels, into small pixel steps. The tap-side handler negates an event's deltas in place, or
 * swallows the event and adds its distance to accumulators in ScrollState. A timer-driven worker
 * drains those accumulators and posts events marked as the program's own, with an atomic flag
 * keeping it to one worker at a time. The detection pass writes the two atomics that decide a
 * reversal, and the handler and the scroll test read them through one shared rule.
 */
#include "engine/scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/engine.h"

namespace tessel_lib::engine {
namespace {

namespace field = tessel_platform::event_field;

constexpr const char* kPgrep = "/usr/bin/pgrep";
constexpr const char* kDefaults = "/usr/bin/defaults";
// An event carries its distance in three forms for each of two axes, and a receiver may read
// whichever it likes, so a reversal covers all six.
constexpr std::uint32_t kDeltaFields[] = {
    field::kScrollDeltaAxis1,        field::kScrollDeltaAxis2,      field::kScrollFixedPtDeltaAxis1,
    field::kScrollFixedPtDeltaAxis2, field::kScrollPointDeltaAxis1, field::kScrollPointDeltaAxis2};

bool is_continuous(const tessel_platform::Event& event) {
    return event.field(field::kScrollIsContinuous) != 0;
}

// The rule shared by the scroll path and the scroll test: reverse when the device kind wants
// the other direction than the system gives and no other utility sets it.
bool reverses(const ScrollState& state, const ScrollPrefs& prefs, bool continuous) {
    // Example: the system is natural, wheel_natural is false and no other utility is in charge, so
    // a wheel event is reversed while a pad with pad_natural true is left alone.
    bool wanted = continuous ? prefs.pad_natural : prefs.wheel_natural;
    return state.system_natural_scroll.load(std::memory_order_relaxed) != wanted &&
           !state.other_reverser.load(std::memory_order_relaxed);
}

// The limits are compared first because converting an out-of-range double to an integer is
// undefined; 3e9 becomes 2147483647.
std::int32_t saturate(double value) {
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// A new delta against the direction still being scrolled drops the rest of that scroll.
void accumulate(double& pending, double delta) {
    // With 30 pixels pending, a delta of -40 leaves -40 rather than -10, so a turn of the wheel
    // takes effect at once.
    if ((delta > 0 && pending < 0) || (delta < 0 && pending > 0)) pending = 0;
    pending += delta;
}

// Sets ran from whether the run gave a result, not from the exit status. An empty return with ran
// true means the output was blank.
std::string trimmed_output(tessel_platform::ProcessRunner& processes, const char* path,
                           std::vector<std::string> args, bool& ran) {
    auto result = processes.run(
        {.path = path, .args = std::move(args), .input = std::nullopt, .time_limit = std::nullopt});
    ran = result.ok();
    if (!ran) return {};
    std::string_view out = result->out;
    auto first = out.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    auto last = out.find_last_not_of(" \t\r\n\v\f");
    return std::string(out.substr(first, last - first + 1));
}

bool process_running(tessel_platform::ProcessRunner& processes, const char* name) {
    // -x matches the whole name and -q prints nothing, so the answer is the exit status, 0 for a
    // match. A check that could not be run counts as not running.
    auto result = processes.run(
        {.path = kPgrep, .args = {"-xq", name}, .input = std::nullopt, .time_limit = std::nullopt});
    return result.ok() && result->status == 0;
}

}  // namespace

tessel_platform::Event* handle_scroll_event(Engine& engine, const CompiledConfig& settings,
                                            tessel_platform::Event& event) {
    if (!settings.scroll_prefs) return &event;
    ScrollState& state = engine.scroll_state();
    bool continuous = is_continuous(event);
    // Read before the loop below negates the fields; the smooth path applies the direction through
    // sign, and reading afterwards would reverse it twice.
    std::int64_t d1 = event.field(field::kScrollFixedPtDeltaAxis1);
    std::int64_t d2 = event.field(field::kScrollFixedPtDeltaAxis2);

    double sign = 1;
    if (reverses(state, *settings.scroll_prefs, continuous)) {
        for (auto f : kDeltaFields)
            event.set_field(f, -event.field(f));
        sign = -1;
    }
    // Continuous devices already scroll finely, so their event goes on as it is, reversed or not;
    // so does a wheel event when smoothing is off.
    if (continuous || !settings.scroll_prefs->smooth) return &event;

    // The fixed-point fields hold 65536 per line: 98304 is 1.5 lines, or 60 pixels, and -60 when
    // reversed.
    double v1 = sign * static_cast<double>(d1) / 65536.0 * kPixelsPerLine;
    double v2 = sign * static_cast<double>(d2) / 65536.0 * kPixelsPerLine;
    if (v1 == 0 && v2 == 0) return &event;
    {
        std::lock_guard lock(state.smooth_mutex);
        accumulate(state.pending_vertical, v1);
        accumulate(state.pending_horizontal, v2);
    }
    // Only the caller that finds the flag clear starts a worker. Otherwise the running one picks
    // up the pixels, which were added before this check.
    if (!state.smooth_worker_running.exchange(true)) {
        engine.start_timer(tessel_platform::Duration::zero(),
                           [&engine] { smooth_scroll_worker(engine); });
    }
    // The worker's events replace this one; letting it through as well would scroll twice.
    return nullptr;
}

// Takes about a fifth of what is pending, so the scroll slows as it ends: 40 gives 8 and leaves
// 32, then 6 and leaves 26. At least one pixel is taken, since 2 * 0.2 would round to 0 and never
// run dry. Below one pixel the rest is rounded and finished: 0.6 gives 1, 0.3 gives 0, and nothing
// is left.
SmoothStep smooth_step(double pending) {
    if (std::fabs(pending) < 1) return {saturate(std::round(pending)), 0};
    double step = std::round(pending * 0.2);
    if (pending > 0) step = std::max(step, 1.0);
    if (pending < 0) step = std::min(step, -1.0);
    return {saturate(step), pending - step};
}

void smooth_scroll_worker(Engine& engine) {
    ScrollState& state = engine.scroll_state();
    for (;;) {
        SmoothStep vertical, horizontal;
        {
            std::lock_guard lock(state.smooth_mutex);
            // Taking the step and storing the rest under one lock keeps a delta added by the tap
            // thread from being overwritten.
            vertical = smooth_step(state.pending_vertical);
            horizontal = smooth_step(state.pending_horizontal);
            state.pending_vertical = vertical.rest;
            state.pending_horizontal = horizontal.rest;
        }
        if (vertical.step != 0 || horizontal.step != 0) {
            auto& events = engine.services().events;
            if (auto e = events.create_scroll_wheel_event(vertical.step, horizontal.step)) {
                e->set_field(field::kScrollIsContinuous, 1);
                // The tap callback passes own events untouched; unmarked, this one would come back
                // through the handler and could be reversed again.
                e->mark_own();
                events.post_event(*e);
            }
            // The running flag stays set between passes, so no second worker starts during the
            // wait.
            engine.start_timer(kSmoothStepInterval, [&engine] { smooth_scroll_worker(engine); });
            return;
        }
        // Dry: end, unless a delta arrived just now and no other worker took it over.
        state.smooth_worker_running.store(false);
        // Looked at after the flag is cleared: a delta added before that found the flag set and
        // started no worker, so it has to be noticed here.
        bool more;
        {
            std::lock_guard lock(state.smooth_mutex);
            more = state.pending_vertical != 0 || state.pending_horizontal != 0;
        }
        if (!more || state.smooth_worker_running.exchange(true)) return;
    }
}

void scroll_test_notify(Engine& engine, const std::optional<ScrollPrefs>& prefs,
                        const tessel_platform::Event& event, bool paused) {
    // The callback calls this before dispatch, so the delta is still the one the system gave, not
    // yet reversed. Purely horizontal scrolling is not reported.
    std::int64_t d = event.field(field::kScrollFixedPtDeltaAxis1);
    if (d == 0) return;
    ScrollState& state = engine.scroll_state();
    bool continuous = is_continuous(event);
    bool system_natural = state.system_natural_scroll.load(std::memory_order_relaxed);
    bool reversed = prefs && !paused && reverses(state, *prefs, continuous);

    // Under natural scrolling a negative delta means the hand moved up. Such an event moves the
    // page down, or up if it is going to be reversed.
    ScrollTest test{.pad = continuous,
                    .handUp = system_natural ? d < 0 : d > 0,
                    .pageDown = reversed ? d > 0 : d < 0,
                    .other = state.other_reverser.load(std::memory_order_relaxed)};
    std::uint64_t bits = std::uint64_t{test.pad} | std::uint64_t{test.handUp} << 1 |
                         std::uint64_t{test.pageDown} << 2 | std::uint64_t{test.other} << 3;
    std::uint64_t now =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, engine.clock().unix_millis()));

    // The low four bits hold the last state, the rest its time. A changed state is reported at
    // once, an unchanged one after 150 ms. A clock that went back counts as no time passed instead
    // of wrapping to a huge unsigned gap.
    std::uint64_t last = state.last_scroll_test.load();
    std::uint64_t last_ms = last >> 4;
    std::uint64_t since = now > last_ms ? now - last_ms : 0;
    if (bits == (last & 0xF) && since < kScrollTestRepeatMs) return;
    state.last_scroll_test.store(now << 4 | bits);

    // Emitting to the pages must never hold up the tap: hand it to the clock's timer thread.
    if (!engine.slots().scroll_test.get()) return;
    engine.start_timer(tessel_platform::Duration::zero(), [&engine, test] {
        // Looked up again because the slot may have been emptied since the timer was started.
        if (const auto* notifier = engine.slots().scroll_test.get()) (*notifier)(test);
    });
}

bool natural_scrolling(tessel_platform::ProcessRunner& processes) {
    bool ran = false;
    // The output is decoded leniently; an unreadable or missing setting counts as natural.
    return trimmed_output(processes, kDefaults, {"read", "-g", "com.apple.swipescrolldirection"},
                          ran) != "0";
}

void detect_other_scroll_reversers(Engine& engine) {
    ScrollState& state = engine.scroll_state();
    auto& processes = engine.services().processes;
    state.system_natural_scroll.store(natural_scrolling(processes));

    auto log_change = [&engine](bool in_charge) {
        engine.write_log(fmt::format("[滚轮] 别的改滚轮方向的软件{}，方向{}",
                                     in_charge ? "开着" : "关了",
                                     in_charge ? "交给它，这里只做顺滑" : "由这里设"));
    };

    // This utility can run with its inversion switched off, so its own setting is read too. Only a
    // clear "0" means it is not in charge; a failed or blank read counts as in charge, which
    // avoids reversing twice.
    if (process_running(processes, "Scroll Reverser")) {
        bool ran = false;
        std::string inverting =
            trimmed_output(processes, kDefaults,
                           {"read", "com.pilotmoon.scroll-reverser", "InvertScrollingOn"}, ran);
        if (!ran || inverting != "0") {
            if (!state.other_reverser.exchange(true)) log_change(true);
            return;
        }
    }
    // Reached also when the first utility runs but does not invert. For this one, running is
    // enough. The exchange returns the old value, so a log line is written only on a change.
    bool found = process_running(processes, "UnnaturalScrollWheels");
    if (state.other_reverser.exchange(found) != found) log_change(found);
}

}  // namespace tessel_lib::engine
