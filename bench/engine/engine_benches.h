// The engine benchmarks beside the tight key paths, registered by engine_bench's main.
#pragma once

#include "bench_main.h"

namespace tessel_bench {

// BM_RealClock/<path>, real_clock_bench.cpp.
void register_real_clock(const RunRequest& request);
// BM_MinimalCore/<path>, minimal_core_bench.cpp.
void register_minimal_core(const RunRequest& request);

}  // namespace tessel_bench
