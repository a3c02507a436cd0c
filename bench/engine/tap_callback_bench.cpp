// Latency of the real event-tap callback, one event at a time on one thread, with a realistic
// compiled configuration: about 200 rules (some scoped to applications), several paused
// applications, the Caps Lock, habit, PC-key and guard scenes on, and a front application whose
// bundle identifier is longer than 15 bytes. Each path reports the median, 99th percentile and
// maximum time per event and the heap allocations per event on the tap thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/keys.h"
#include "engine/log.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/virtual_clock.h"

// ---- Allocations, counted per thread ----
// The replacements below pair malloc with free themselves; GCC cannot see that once it inlines
// them into the library's own new and delete expressions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local std::uint64_t t_allocations = 0;
}

void* operator new(std::size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    ++t_allocations;
    std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return ::operator new(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

using tessel_lib::engine::Engine;
using tessel_platform::Event;
using tessel_platform::EventType;
namespace config = tessel_lib::config;

// The machine's event services, reduced to what the callback touches: posts are counted and
// dropped, so that the benchmark measures the engine and not a simulation.
class BenchEvents final : public tessel_platform::EventTap {
  public:
    tessel_platform::TapHandle create_tap(tessel_platform::TapLocation,
                                          tessel_platform::TapPlacement, tessel_platform::TapOption,
                                          std::uint64_t, tessel_platform::TapCallback) override {
        return 1;
    }
    void enable_tap(tessel_platform::TapHandle, bool) override {}
    void run_tap(tessel_platform::TapHandle) override {}
    void release_tap(tessel_platform::TapHandle) override {}
    std::optional<Event> create_keyboard_event(std::uint16_t code, bool down) override {
        return Event::keyboard(down ? EventType::KeyDown : EventType::KeyUp, code, 0);
    }
    std::optional<Event> create_scroll_wheel_event(std::int32_t, std::int32_t) override {
        return Event(EventType::ScrollWheel);
    }
    void post_event(const Event&) override { ++posted; }
    bool key_state(std::uint16_t) const override { return false; }
    bool left_button_down() const override { return false; }
    double seconds_since_left_mouse_down() const override { return 100; }
    tessel_platform::Result<bool> caps_lock_state() override { return caps; }
    tessel_platform::Result<void> set_caps_lock_state(bool on) override {
        caps = on;
        return {};
    }
    std::uint64_t posted = 0;
    bool caps = false;
};

class NoProcesses final : public tessel_platform::ProcessRunner {
  public:
    tessel_platform::Result<tessel_platform::ProcessOutput> run(
        const tessel_platform::ProcessRequest&) override {
        return tessel_platform::ProcessOutput{};
    }
    tessel_platform::Result<void> spawn(const tessel_platform::ProcessRequest&) override {
        return {};
    }
};

constexpr const char* kFront = "com.example.productivity.editor";
constexpr const char* kPausedFront = "com.vmware.fusion.helper.window";

// About 200 rules: single presses with and without modifiers, rules scoped to applications,
// holds, double presses and applications to open; several paused applications.
config::Config realistic_settings() {
    config::Config settings;
    settings.scenes.caps = true;
    settings.scenes.habit = true;
    settings.scenes.fill = true;
    settings.scenes.guard = true;
    settings.capsHold = true;
    const char* mods[][2] = {{"", ""}, {"cmd", ""}, {"ctrl", "alt"}, {"cmd", "shift"}, {"alt", ""}};
    std::vector<std::string> letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (c != 'P' && c != 'C') letters.push_back(std::string("Key") + c);  // P and C stay free
    }
    for (int d = 0; d <= 9; ++d)
        letters.push_back("Digit" + std::to_string(d));
    std::uint64_t id = 1;
    auto add = [&](std::string from, std::string to, std::string how,
                   std::vector<std::string> apps) {
        config::Rule rule;
        rule.id = id++;
        rule.from = std::move(from);
        rule.kind = "key";
        rule.to = std::move(to);
        rule.how = std::move(how);
        rule.on = true;
        if (!apps.empty()) {
            rule.scope = "some";
            rule.apps = std::move(apps);
        }
        settings.mine.push_back(std::move(rule));
    };
    for (std::size_t i = 0; i < letters.size(); ++i) {
        for (std::size_t m = 1; m < 5; ++m) {
            std::string combo =
                std::string(mods[m][0]) + "+" + (*mods[m][1] ? std::string(mods[m][1]) + "+" : "");
            add(combo + letters[i], letters[(i + m) % letters.size()], "", {});
        }
    }
    for (std::size_t i = 0; i < 40; ++i) {
        add("ctrl+shift+" + letters[i % letters.size()], "KeyM", "",
            {"com.apple.Safari", "com.google.Chrome", "com.tinyspeck.slackmacgap"});
    }
    add("KeyA", "KeyB", "", {});
    add("KeyA", "KeyN", "", {"com.apple.Safari"});
    add("KeyH", "KeyJ", "hold", {});
    add("KeyD", "KeyX", "double", {});
    for (int f = 1; f <= 10; ++f) {
        config::Rule rule;
        rule.from = "F" + std::to_string(f);
        rule.kind = "app";
        rule.appPath = "/Applications/Tool" + std::to_string(f) + ".app";
        rule.on = true;
        settings.mine.push_back(rule);
    }
    for (const char* bundle :
         {kPausedFront, "com.parallels.desktop.console", "com.microsoft.rdc.macos",
          "org.virtualbox.app.VirtualBoxVM", "com.teamviewer.TeamViewer"}) {
        config::AppEntry app;
        app.bundle = bundle;
        app.paused = true;
        settings.apps.push_back(app);
    }
    return settings;
}

tessel_lib::engine::EngineOptions deferring_tap_logs() {
    tessel_lib::engine::EngineOptions options;
    options.defer_tap_logs = true;
    return options;
}

struct Bench {
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    BenchEvents events;
    tessel_platform::sim::SimAccessibility accessibility{[] { return std::string(kFront); }};
    NoProcesses processes;
    std::filesystem::path home;
    std::unique_ptr<tessel_lib::engine::Log> log;
    std::unique_ptr<Engine> engine;

    explicit Bench(const char* front) {
        home = std::filesystem::temp_directory_path() / fmt::format("engine-bench-{}", ::getpid());
        std::filesystem::create_directories(home / "Library/Logs");
        log = std::make_unique<tessel_lib::engine::Log>(tessel_platform::Environment{home.string()},
                                                        clock, [](std::string_view) {});
        // As in the program: the tap thread's log lines go to a writer thread.
        engine = std::make_unique<Engine>(
            tessel_lib::engine::EngineServices{*clock, events, accessibility, processes, *log},
            deferring_tap_logs());
        engine->set_live_tap(1);
        engine->apply_engine_config(realistic_settings());
        engine->set_engine_front_app(front);
    }
    ~Bench() {
        engine.reset();
        std::filesystem::remove_all(home);
    }
};

struct Samples {
    std::vector<std::int64_t> ns;
    std::uint64_t allocations = 0;
};

// Runs one event through the callback and records its time and allocations.
inline void measure(Engine& engine, const Event& prototype, Samples& samples) {
    Event event = prototype;
    std::uint64_t allocations = t_allocations;
    auto start = std::chrono::steady_clock::now();
    Event* result = engine.event_tap_callback(event);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result);
    samples.allocations += t_allocations - allocations;
    samples.ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

void report(benchmark::State& state, Samples& samples) {
    std::vector<std::int64_t>& ns = samples.ns;
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) {
        return static_cast<double>(ns[static_cast<std::size_t>(q * (ns.size() - 1))]);
    };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
    state.counters["max_ns"] = static_cast<double>(ns.back());
    state.counters["allocs_per_event"] = static_cast<double>(samples.allocations) / ns.size();
}

Event key(EventType type, const char* name, std::uint64_t flags = 0) {
    return Event::keyboard(type, *tessel_lib::engine::virtual_key_of_name(name), flags);
}

// One press and release of a key per iteration; time passes between iterations (outside the
// measurement) so that hold and double-press timers run and the state stays steady.
void press_cycle(benchmark::State& state, const char* front, const Event& down, const Event& up,
                 std::chrono::milliseconds between) {
    Bench bench(front);
    Samples samples;
    samples.ns.reserve(4'000'000);
    for (auto _ : state) {
        measure(*bench.engine, down, samples);
        measure(*bench.engine, up, samples);
        if (between.count() > 0) {
            state.PauseTiming();
            bench.clock->advance(between);
            state.ResumeTiming();
        }
    }
    bench.engine->flush_tap_log();
    report(state, samples);
}

void BM_PassThrough(benchmark::State& state) {
    press_cycle(state, kFront, key(EventType::KeyDown, "KeyP"), key(EventType::KeyUp, "KeyP"), {});
}

void BM_PlainRewrite(benchmark::State& state) {
    press_cycle(state, kFront, key(EventType::KeyDown, "KeyA"), key(EventType::KeyUp, "KeyA"), {});
}

void BM_HoldRule(benchmark::State& state) {
    press_cycle(state, kFront, key(EventType::KeyDown, "KeyH"), key(EventType::KeyUp, "KeyH"),
                std::chrono::milliseconds(600));
}

void BM_DoubleRule(benchmark::State& state) {
    press_cycle(state, kFront, key(EventType::KeyDown, "KeyD"), key(EventType::KeyUp, "KeyD"),
                std::chrono::milliseconds(400));
}

void BM_PausedApp(benchmark::State& state) {
    press_cycle(state, kPausedFront, key(EventType::KeyDown, "KeyA"), key(EventType::KeyUp, "KeyA"),
                {});
}

void BM_CapsLock(benchmark::State& state) {
    press_cycle(state, kFront, key(EventType::KeyDown, "F18", 0x800000),
                key(EventType::KeyUp, "F18", 0x800000), std::chrono::milliseconds(600));
}

void BM_PcKey(benchmark::State& state) {
    std::uint64_t right_command = 0x100010 | 0x800000;
    press_cycle(state, kFront, key(EventType::KeyDown, "ArrowLeft", right_command),
                key(EventType::KeyUp, "ArrowLeft", right_command), {});
}

void BM_ControlShortcut(benchmark::State& state) {
    std::uint64_t control = 0x40001;
    press_cycle(state, kFront, key(EventType::KeyDown, "KeyC", control),
                key(EventType::KeyUp, "KeyC", control), std::chrono::milliseconds(10));
}

}  // namespace

BENCHMARK(BM_PassThrough)->Iterations(500000);
BENCHMARK(BM_PlainRewrite)->Iterations(500000);
BENCHMARK(BM_HoldRule)->Iterations(100000);
BENCHMARK(BM_DoubleRule)->Iterations(100000);
BENCHMARK(BM_PausedApp)->Iterations(500000);
BENCHMARK(BM_CapsLock)->Iterations(100000);
BENCHMARK(BM_PcKey)->Iterations(500000);
BENCHMARK(BM_ControlShortcut)->Iterations(100000);

BENCHMARK_MAIN();
