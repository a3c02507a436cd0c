// The key paths of the real event-tap callback with a realistic compiled configuration: about
// 200 rules (some scoped to applications), several paused applications, the Caps Lock, habit,
// PC-key and guard scenes on, and a front application whose bundle identifier is longer than
// 15 bytes. Also the same paths on the real clock (real_clock_bench.cpp).
#include "tap_bench.h"

int main(int argc, char** argv) {
    tessel_bench::register_tight({tessel_tools::RigKind::Keys});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
