/*
 * Times a tap callback event by event and turns the samples into percentiles and an allocation
 * rate. Both loops pass each event of a path's cycle to one measuring step, which adds to a sample
 * set; after the loop the set is sorted and written to the benchmark's counters. One loop moves a
 * virtual clock by hand, the other waits on the real clock.
 */
#include "tap_bench.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tap_paths/allocation_counter.h"

namespace tessel_bench {

using tessel_platform::Event;
using tessel_tools::TapPath;
using tessel_tools::TapRig;

namespace {

struct Samples {
    std::vector<std::int64_t> ns;
    std::uint64_t allocations = 0;
};

void measure(TimedTap tap, const Event& prototype, Samples& samples) {
    // The callback may rewrite the event in place, so each call gets a fresh copy, made before the
    // clock and the allocation counter are read.
    Event event = prototype;
    std::uint64_t before = tessel_tools::thread_allocations();
    auto start = std::chrono::steady_clock::now();
    Event* result = tap.callback(tap.self, event);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result);
    samples.allocations += tessel_tools::thread_allocations() - before;
    // Past the reserved capacity samples are dropped, since growing the vector would move all of
    // them in the middle of the loop.
    if (samples.ns.size() < samples.ns.capacity()) {
        samples.ns.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
}

void report(benchmark::State& state, Samples& samples) {
    std::vector<std::int64_t>& ns = samples.ns;
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        // The index is rounded down: with 200 samples, 0.99 * 199 = 197.01 picks ns[197].
        return static_cast<double>(ns[static_cast<std::size_t>(q * (ns.size() - 1))]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = static_cast<double>(ns.back());
    state.counters["allocs_per_event"] = static_cast<double>(samples.allocations) / ns.size();
}

TimedTap engine_tap(tessel_lib::engine::Engine& engine) {
    return {&engine, [](void* self, Event& event) {
                return static_cast<tessel_lib::engine::Engine*>(self)->event_tap_callback(event);
            }};
}

}  // namespace

void run_tight_on(benchmark::State& state, const TapPath& path,
                  tessel_platform::VirtualClock& clock, TimedTap tap) {
    Samples samples;
    // Room for 20 events per cycle at 200,000 iterations.
    samples.ns.reserve(4'000'000);
    for (auto _ : state) {
        for (const Event& event : path.cycle) {
            measure(tap, event, samples);
            if (path.after_each) {
                state.PauseTiming();
                clock.advance(*path.after_each);
                state.ResumeTiming();
            }
        }
        if (path.after_cycle) {
            state.PauseTiming();
            clock.advance(*path.after_cycle);
            state.ResumeTiming();
        }
    }
    report(state, samples);
}

void run_tight(benchmark::State& state, const TapPath& path) {
    auto clock = std::make_shared<tessel_platform::VirtualClock>();
    TapRig rig(path.rig, path.front, clock);
    run_tight_on(state, path, *clock, engine_tap(rig.engine()));
    rig.engine().flush_tap_log();
}

void run_real_clock(benchmark::State& state, const TapPath& path) {
    constexpr std::chrono::microseconds kApart{200};
    TapRig rig(path.rig, path.front, tessel_platform::real_clock());
    Samples samples;
    samples.ns.reserve(static_cast<std::size_t>(state.max_iterations) * path.cycle.size());
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const Event& event : path.cycle) {
            // Due times step from the previous due time, not from the wake-up, so late wakes don't
            // add up. After a long delay sleep_until returns at once until the schedule is caught
            // up.
            next += kApart;
            std::this_thread::sleep_until(next);
            measure(engine_tap(rig.engine()), event, samples);
        }
    }
    report(state, samples);
}

void register_tight(std::initializer_list<tessel_tools::RigKind> rigs, const RunRequest& request) {
    for (const TapPath& path : tessel_tools::tap_paths()) {
        if (std::find(rigs.begin(), rigs.end(), path.rig) == rigs.end()) continue;
        // Tests whether a step is present, not its length. Paths that advance the clock pause and
        // resume the timer as they go, and get the smaller count.
        bool timed = path.after_each || path.after_cycle;
        request.iterations(
            benchmark::RegisterBenchmark(("BM_" + path.name).c_str(), run_tight, path),
            timed ? 50'000 : 200'000);
    }
}

}  // namespace tessel_bench
