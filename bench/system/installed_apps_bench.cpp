// list_apps over 300 bundles with icons: the first listing draws and writes every icon, later
// ones only find the cached files. Each reports how often it parsed a bundle's Info.plist, the
// part of a listing that a large Info.plist makes slow.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench_main.h"

#include <filesystem>
#include <string>

#include "bundle_tree.h"
#include "platform/sim/sim_app_bundles.h"
#include "system/app_icons.h"
#include "system/installed_apps.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel_lib::system;

constexpr int kBundles = 300;

// A machine of 300 bundles: most in /Applications, some one folder down, some in the system.
struct Machine {
    Machine() {
        std::string pattern = (fs::temp_directory_path() / "tessel-bench-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        const std::string icon = test::icns_of(30, 120, 220);
        for (int i = 0; i < kBundles; ++i) {
            std::string folder = i % 10 == 0  ? "/Applications/Suite " + std::to_string(i / 50)
                                 : i % 7 == 0 ? "/System/Applications"
                                              : "/Applications";
            test::make_bundle(home / "disk", folder + "/App " + std::to_string(i) + ".app",
                              {"com.bench.app" + std::to_string(i), icon, i % 2 == 0, ""});
        }
        bundles.set_root(home / "disk");
        env.home = home.string();
    }
    ~Machine() { fs::remove_all(home); }

    fs::path home;
    tessel_platform::sim::SimAppBundles bundles;
    tessel_platform::Environment env;
};

// Info.plist parses per bundle and listing, from the reads made since `before`.
void count_parses(benchmark::State& state, const Machine& machine, std::size_t before) {
    state.counters["plist_parses_per_bundle"] =
        benchmark::Counter(static_cast<double>(machine.bundles.info_reads() - before) / kBundles,
                           benchmark::Counter::kAvgIterations);
}

void list_apps_cold_cache(benchmark::State& state) {
    Machine machine;
    const std::size_t before = machine.bundles.info_reads();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(machine.home / kIconCacheDir);
        state.ResumeTiming();
        benchmark::DoNotOptimize(installed_apps(machine.env, machine.bundles));
    }
    count_parses(state, machine, before);
}
BENCHMARK(list_apps_cold_cache)->Unit(benchmark::kMillisecond);

void list_apps_warm_cache(benchmark::State& state) {
    Machine machine;
    if (installed_apps(machine.env, machine.bundles).size() != kBundles)
        state.SkipWithError("the machine does not list every bundle");
    const std::size_t before = machine.bundles.info_reads();
    for (auto _ : state)
        benchmark::DoNotOptimize(installed_apps(machine.env, machine.bundles));
    count_parses(state, machine, before);
}
BENCHMARK(list_apps_warm_cache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tessel_bench::run_benchmarks(argc, argv);
}
