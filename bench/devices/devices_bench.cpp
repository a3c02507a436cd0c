// Latency of the scroll path and the mouse-button path through the real tap callback: p50, p99
// and max per event, and heap allocations per event (counted by a replaced operator new).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "config/config.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "platform/accessibility.h"
#include "platform/event_tap.h"
#include "platform/sim/sim_preferences.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_running_processes.h"
#include "platform/sim/virtual_clock.h"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
// Kept out of line so that the compiler does not pair an inlined malloc with a delete.
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using tessel_platform::Event;
using tessel_platform::EventType;
namespace field = tessel_platform::event_field;

class NullTap final : public tessel_platform::EventTap {
  public:
    tessel_platform::TapHandle create_tap(tessel_platform::TapLocation,
                                          tessel_platform::TapPlacement, tessel_platform::TapOption,
                                          std::uint64_t, tessel_platform::TapCallback) override {
        return 0;
    }
    void enable_tap(tessel_platform::TapHandle, bool) override {}
    void run_tap(tessel_platform::TapHandle) override {}
    void release_tap(tessel_platform::TapHandle) override {}
    std::optional<Event> create_keyboard_event(std::uint16_t code, bool down) override {
        return Event::keyboard(down ? EventType::KeyDown : EventType::KeyUp, code, 0);
    }
    std::optional<Event> create_scroll_wheel_event(std::int32_t, std::int32_t) override {
        return Event(EventType::ScrollWheel);
    }
    void post_event(const Event&) override {}
    bool key_state(std::uint16_t) const override { return false; }
    bool left_button_down() const override { return false; }
    double seconds_since_left_mouse_down() const override { return 100; }
    tessel_platform::Result<bool> caps_lock_state() override { return false; }
    tessel_platform::Result<void> set_caps_lock_state(bool) override { return {}; }
};

class Trusted final : public tessel_platform::Accessibility {
  public:
    bool is_process_trusted() override { return true; }
    tessel_platform::Result<std::string> focused_element_role(tessel_platform::Duration) override {
        return std::string("AXWindow");
    }
};

struct Bench {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    NullTap tap;
    Trusted accessibility;
    tessel_platform::sim::SimProcesses processes;
    tessel_platform::sim::SimPreferences preferences{processes};
    tessel_platform::sim::SimRunningProcesses running{processes};
    std::shared_ptr<tessel_lib::engine::Log> log = tessel_lib::engine::Log::in_memory(clock);
    tessel_lib::engine::Engine engine{{*clock, tap, accessibility, processes, *log}};

    explicit Bench(bool smooth) {
        // Natural scrolling on, the wheel set to classic: every wheel event is reversed.
        preferences.set(tessel_platform::kAnyApplication, "com.apple.swipescrolldirection", true);
        tessel_lib::config::Config c;
        c.scenes.scroll = true;
        c.scenes.mouse = true;
        c.scroll.smooth = smooth;
        for (int i = 0; i < 20; ++i) {
            c.apps.push_back({.bundle = "com.example.paused-application-" + std::to_string(i),
                              .name = {},
                              .path = {},
                              .paused = true,
                              .extra = {}});
        }
        engine.apply_engine_config(c);
        engine.set_engine_front_app("com.microsoft.VSCode.helper.renderer");
    }
};

Event wheel_event(std::int64_t lines) {
    Event e(EventType::ScrollWheel);
    e.set_field(field::kScrollDeltaAxis1, lines);
    e.set_field(field::kScrollFixedPtDeltaAxis1, lines * 65536);
    e.set_field(field::kScrollPointDeltaAxis1, lines * 10);
    return e;
}

Event button_event(bool down, std::int64_t number) {
    Event e(down ? EventType::OtherMouseDown : EventType::OtherMouseUp);
    e.set_field(field::kMouseButtonNumber, number);
    return e;
}

// Times each event on its own; `between` runs untimed after each event (for example to let
// virtual time run the work the event started).
template <typename Make, typename Between>
void run_path(benchmark::State& state, Bench& bench, Make make, Between between) {
    std::vector<std::int64_t> samples;
    samples.reserve(1 << 20);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        Event e = make(samples.size());
        std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        auto t0 = std::chrono::steady_clock::now();
        Event* out = bench.engine.event_tap_callback(e);
        auto t1 = std::chrono::steady_clock::now();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(out);
        if (samples.size() < samples.capacity()) samples.push_back((t1 - t0).count());
        state.PauseTiming();
        between(samples.size());
        state.ResumeTiming();
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return static_cast<double>(
            samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = static_cast<double>(samples.back());
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void ScrollReversed(benchmark::State& state) {
    Bench bench(false);
    run_path(
        state, bench, [](std::size_t) { return wheel_event(-1); }, [](std::size_t) {});
}
BENCHMARK(ScrollReversed);

void ScrollSmoothed(benchmark::State& state) {
    Bench bench(true);
    // The worker posts a step every 8 ms of virtual time; ticks come a few ms apart.
    run_path(
        state, bench, [](std::size_t) { return wheel_event(1); },
        [&](std::size_t) { bench.clock->advance(std::chrono::milliseconds(4)); });
}
BENCHMARK(ScrollSmoothed);

void ScrollTrackpadPasses(benchmark::State& state) {
    Bench bench(true);
    run_path(
        state, bench,
        [](std::size_t) {
            Event e = wheel_event(-1);
            e.set_field(field::kScrollIsContinuous, 1);
            return e;
        },
        [](std::size_t) {});
}
BENCHMARK(ScrollTrackpadPasses);

void MouseButtonPasses(benchmark::State& state) {
    Bench bench(false);
    run_path(
        state, bench, [](std::size_t i) { return button_event(i % 2 == 0, 2); },
        [](std::size_t) {});
}
BENCHMARK(MouseButtonPasses);

void MouseButtonAction(benchmark::State& state) {
    Bench bench(false);
    // Button 3 runs Command+BracketLeft on its press; the action itself runs off the tap.
    run_path(
        state, bench, [](std::size_t i) { return button_event(i % 2 == 0, 3); },
        [&](std::size_t) { bench.clock->run_due(); });
}
BENCHMARK(MouseButtonAction);

}  // namespace

BENCHMARK_MAIN();
