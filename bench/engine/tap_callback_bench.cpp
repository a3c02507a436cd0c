// The key paths of the real event-tap callback with a realistic compiled configuration: about
// 200 rules (some scoped to applications), several paused applications, the Caps Lock, habit,
// PC-key and guard scenes on, and a front application whose bundle identifier is longer than
// 15 bytes. Also the same paths on the real clock (real_clock_bench.cpp).
#include "engine_benches.h"
#include "tap_bench.h"

int main(int argc, char** argv) {
    return tessel_bench::run_benchmarks(argc, argv, [](const tessel_bench::RunRequest& request) {
        tessel_bench::register_tight({tessel_tools::RigKind::Keys}, request);
        tessel_bench::register_real_clock(request);
        tessel_bench::register_minimal_core(request);
    });
}
