// The scroll path and the mouse-button path through the real tap callback.
#include "tap_bench.h"

int main(int argc, char** argv) {
    tessel_bench::register_tight(
        {tessel_tools::RigKind::Devices, tessel_tools::RigKind::SmoothDevices});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
