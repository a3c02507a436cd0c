// The main of every benchmark program: a benchmark that reports an error (SkipWithError) fails
// the process, so that a broken benchmark fails the run that tries it.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

namespace tessel_bench {

// What registration needs to know of the run that was asked for.
struct RunRequest {
    // False when the caller asked for a minimum time (a short run): that time then decides the
    // iteration count of every benchmark, including those that fix one for steadier figures.
    bool fixed_iterations = true;

    void iterations(benchmark::internal::Benchmark* benchmark, benchmark::IterationCount n) const {
        if (fixed_iterations) benchmark->Iterations(n);
    }
};

using Registrar = std::function<void(const RunRequest&)>;

// Reads the flags, registers with `register_all` (beside the benchmarks registered statically)
// and runs them with the console reporter. Exit status 1 when a benchmark reported an error or
// none ran.
int run_benchmarks(int argc, char** argv, const Registrar& register_all = {});

}  // namespace tessel_bench
