// BM_RealClock/<path>: press and release pairs 200 µs apart on the real clock, with the timer
// thread and the tap log's writer thread running as in the program.
#include "tap_bench.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    for (const char* name : {"PassThrough", "PlainRewrite", "HoldRule", "DoubleRule", "CapsLock",
                             "MouseButtonAction"}) {
        const tessel_tools::TapPath& path = tessel_tools::tap_path(name);
        benchmark::RegisterBenchmark(("BM_RealClock/" + path.name).c_str(),
                                     tessel_bench::run_real_clock, path)
            ->Iterations(2000)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
