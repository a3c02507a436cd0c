// BM_RealClock/<path>: press and release pairs 200 µs apart on the real clock, with the timer
// thread and the tap log's writer thread running as in the program.
#include "engine_benches.h"
#include "tap_bench.h"

namespace tessel_bench {

void register_real_clock(const RunRequest& request) {
    for (const char* name : {"PassThrough", "PlainRewrite", "HoldRule", "DoubleRule", "CapsLock",
                             "MouseButtonAction"}) {
        const tessel_tools::TapPath& path = tessel_tools::tap_path(name);
        request.iterations(benchmark::RegisterBenchmark(("BM_RealClock/" + path.name).c_str(),
                                                        run_real_clock, path)
                               ->UseRealTime(),
                           2000);
    }
}

}  // namespace tessel_bench
