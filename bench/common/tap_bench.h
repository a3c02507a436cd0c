// Timing of the tap callback, one event at a time on the calling thread (the tap thread): each
// path reports the median, 99th percentile and maximum time per event and the heap allocations
// per event made on the tap thread.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "tap_paths/tap_paths.h"

namespace tessel_bench {

// Virtual time, which runs only between cycles (outside the measurement).
void run_tight(benchmark::State& state, const tessel_tools::TapPath& path);

// A tap callback to time in place of the engine's, so that another core is measured by the
// same loop and its figures compare.
struct TimedTap {
    void* self = nullptr;
    tessel_platform::Event* (*callback)(void* self, tessel_platform::Event& event) = nullptr;
};

// run_tight on `tap`, which reads `clock`.
void run_tight_on(benchmark::State& state, const tessel_tools::TapPath& path,
                  tessel_platform::VirtualClock& clock, TimedTap tap);

// The real clock with its timer thread, and the tap log's writer thread; events come 200 µs
// apart, and the tap thread sleeps in between as it would in the run loop.
void run_real_clock(benchmark::State& state, const tessel_tools::TapPath& path);

// Registers the tight benchmark BM_<name> of every path on rigs of the given kinds.
void register_tight(std::initializer_list<tessel_tools::RigKind> rigs, const RunRequest& request);

}  // namespace tessel_bench
