// The scroll path and the mouse-button path through the real tap callback.
#include "tap_bench.h"

int main(int argc, char** argv) {
    return tessel_bench::run_benchmarks(argc, argv, [](const tessel_bench::RunRequest& request) {
        tessel_bench::register_tight(
            {tessel_tools::RigKind::Devices, tessel_tools::RigKind::SmoothDevices}, request);
    });
}
