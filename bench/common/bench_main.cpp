/*
 * Runs the registered benchmarks and turns their outcome into an exit status. The flags are
 * inspected first, then handed to the library, then the caller registers its benchmarks, and the
 * run follows. A console reporter counts failed runs on the side, and that count is read once the
 * run is over.
 */
#include "bench_main.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace tessel_bench {

namespace {

class CountingReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: a CI log keeps plain text.
    CountingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) continue;
            ++errors_;
            std::fprintf(stderr, "benchmark error: %s: %s\n", run.benchmark_name().c_str(),
                         run.error_message.c_str());
        }
    }
    int errors() const { return errors_; }

  private:
    int errors_ = 0;
};

bool asks_for_min_time(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with("--benchmark_min_time")) return true;
    }
    return false;
}

}  // namespace

int run_benchmarks(int argc, char** argv, const Registrar& register_all) {
    // Has to come before Initialize, which removes the flags it recognises from argv: a later
    // search would find no minimum time.
    RunRequest request{.fixed_iterations = !asks_for_min_time(argc, argv)};
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The default argument is an empty function, and calling one throws, so programs with only
    // static registrations skip this.
    if (register_all) register_all(request);
    CountingReporter reporter;
    std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark ran\n");
        return 1;
    }
    if (reporter.errors() != 0) {
        std::fprintf(stderr, "%d benchmark(s) reported an error\n", reporter.errors());
        return 1;
    }
    return 0;
}

}  // namespace tessel_bench
