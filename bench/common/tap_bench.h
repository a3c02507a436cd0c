// Timing of the tap callback, one event at a time on the calling thread (the tap thread): each
// path reports the median, 99th percentile and maximum time per event and the heap allocations
// per event made on the tap thread.
#pragma once

#include <benchmark/benchmark.h>

#include "tap_paths/tap_paths.h"

namespace tessel_bench {

// Virtual time, which runs only between cycles (outside the measurement).
void run_tight(benchmark::State& state, const tessel_tools::TapPath& path);

// The real clock with its timer thread, and the tap log's writer thread; events come 200 µs
// apart, and the tap thread sleeps in between as it would in the run loop.
void run_real_clock(benchmark::State& state, const tessel_tools::TapPath& path);

// Registers the tight benchmark BM_<name> of every path on rigs of the given kinds.
void register_tight(std::initializer_list<tessel_tools::RigKind> rigs);

}  // namespace tessel_bench
