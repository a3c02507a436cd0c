// Speed of the settings store: the load the main poll loop makes on every turn while the file
// is unchanged, and the strict reader against a general JSON parse of the same large file.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include "bench_main.h"

#include "config/config.h"
#include "platform/sim/virtual_clock.h"

namespace {

namespace fs = std::filesystem;
using namespace tessel_lib::config;

// A large file as a heavy user would have it: hundreds of rules and applications, and the
// pages' key calibration for several keyboards.
Config large_config() {
    Config c;
    c.scenes.caps = c.scenes.mouse = c.scenes.fill = true;
    for (int i = 0; i < 400; ++i) {
        Rule r;
        r.id = static_cast<std::uint64_t>(i + 1);
        r.from = fmt::format("ctrl+alt+Key{}", static_cast<char>('A' + i % 26));
        r.how = i % 3 == 0 ? "tap" : (i % 3 == 1 ? "hold" : "double");
        r.kind = i % 5 == 0 ? "app" : "key";
        r.to = "Digit" + std::to_string(i % 10);
        r.toMods = {"cmd", "shift"};
        r.toLabel = fmt::format("⌘⇧{} 第{}条", i % 10, i);
        r.app = "微信";
        r.appPath = "/Applications/WeChat.app";
        r.scope = i % 2 ? "all" : "some";
        r.apps = {"com.apple.Safari", "com.google.Chrome", fmt::format("com.example.app{}", i)};
        r.on = i % 7 != 0;
        r.extra["fn"] = i % 4 ? Json("copy") : Json("");
        c.mine.push_back(std::move(r));
    }
    for (int i = 0; i < 300; ++i) {
        c.apps.push_back(AppEntry{fmt::format("com.example.application{}", i),
                                  fmt::format("应用程序 {}", i),
                                  fmt::format("/Applications/Application {}.app", i),
                                  i % 9 == 0,
                                  {}});
    }
    for (int i = 0; i < 200; ++i) {
        c.capsApps.push_back(CapsApp{fmt::format("com.example.input{}", i),
                                     "输入",
                                     "/Applications/X.app",
                                     i % 2 ? "zh" : "en",
                                     {}});
    }
    for (int i = 0; i < 40; ++i) {
        c.launch.push_back(LaunchRule{fmt::format("alt+F{}", i % 12 + 1),
                                      "终端",
                                      "/System/Applications/Utilities/Terminal.app",
                                      {}});
    }
    Json cal = Json::object();
    for (int k = 0; k < 8; ++k) {
        Json keys = Json::object();
        for (int i = 0; i < 100; ++i)
            keys[fmt::format("Key{}{}", k, i)] = fmt::format("Key{}", i);
        cal[fmt::format("{}:{}", 1452 + k, 600 + k)] = std::move(keys);
    }
    c.extra["kbCal"] = std::move(cal);
    return c;
}

const std::string& large_text() {
    static const std::string text = config_to_pretty_json(large_config());
    return text;
}

class TempHome {
  public:
    TempHome() {
        std::string templ = (fs::temp_directory_path() / "tessel-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) std::abort();
        path_ = templ;
    }
    ~TempHome() { fs::remove_all(path_); }
    std::string str() const { return path_.string(); }

  private:
    fs::path path_;
};

void BM_LoadConfigUnchanged(benchmark::State& state) {
    TempHome home;
    ConfigStore store(tessel_platform::Environment{home.str()});
    Config settings;  // a typical file: the defaults with a few rules
    settings.mine.assign(10, Rule{.id = 1, .from = "F5", .how = "tap", .kind = "key", .to = "F6"});
    if (!store.save_config_file(settings).ok()) std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load_config());
    if (store.reload_counter() != 0) state.SkipWithError("the file was read again");
}
BENCHMARK(BM_LoadConfigUnchanged);

// A load while another program's half-written file waits out its settle time: it reads
// nothing, so it costs what a load of an unchanged file costs, however large the half file.
void BM_LoadConfigHeldBack(benchmark::State& state) {
    TempHome home;
    auto clock = std::make_shared<tessel_platform::VirtualClock>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    ConfigStore store(
        tessel_platform::Environment{home.str()}, [](std::string_view) {}, clock);
    if (!store.save_config_file(Config{}).ok()) std::abort();
    const std::string& text = large_text();
    std::ofstream(*store.config_path(), std::ios::binary | std::ios::trunc)
        << text.substr(0, text.size() / 2);
    benchmark::DoNotOptimize(store.load_config());
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load_config());
    if (store.reload_counter() != 0) state.SkipWithError("the half file was taken");
    state.counters["half_file_bytes"] = static_cast<double>(text.size() / 2);
}
BENCHMARK(BM_LoadConfigHeldBack);

// The status query alone, which every load must make: the floor under the figure above.
void BM_StatOnly(benchmark::State& state) {
    TempHome home;
    ConfigStore store(tessel_platform::Environment{home.str()});
    if (!store.save_config_file(Config{}).ok()) std::abort();
    const std::string path = store.config_path()->string();
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
    }
}
BENCHMARK(BM_StatOnly);

// What load_config spends on the copy alone, to subtract from the figure above.
void BM_CopyConfig(benchmark::State& state) {
    Config settings;
    settings.mine.assign(10, Rule{.id = 1, .from = "F5", .how = "tap", .kind = "key", .to = "F6"});
    for (auto _ : state) {
        Config copy = settings;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyConfig);

void BM_ParseConfigLarge(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_config(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseConfigLarge);

void BM_NlohmannParseLarge(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseLarge);

// Both parses of the same text, alternating within one run; `ratio` is ours over nlohmann's.
void BM_ParseRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& text = large_text();
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(parse_config(text));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
        const auto t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["parse_config_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
    state.counters["nlohmann_us"] = std::chrono::duration<double, std::micro>(theirs).count() / n;
    state.counters["ratio"] =
        static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseRatio)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return tessel_bench::run_benchmarks(argc, argv);
}
