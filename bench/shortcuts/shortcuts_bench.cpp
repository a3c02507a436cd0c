// The cheat sheet's menu read on a menu bar of 2,000 items (ten menus, submenus two levels
// deep, a third of the items with a shortcut): a fresh Accessibility walk with the record built
// from it, and the same request served from the per-process cache.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "lib/records.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/virtual_clock.h"
#include "shortcuts/app_shortcuts.h"

namespace {

using nlohmann::json;
using tessel_lib::shortcuts::AppShortcuts;

constexpr std::int32_t kPid = 612;

json item(int n) {
    json entry{{"title", fmt::format("菜单项 {}", n)}};
    if (n % 3 == 0) {
        entry["char"] = std::string(1, static_cast<char>('a' + n % 26));
        entry["mods"] = n % 16;
    }
    return entry;
}

// 10 menus x (44 items + 4 submenus x (1 + 26 items + 2 x (1 + 5 items))) = 2,000 items.
json large_menu_bar() {
    json menus = json::array({{{"title", "Apple"}, {"items", json::array()}}});
    int n = 0;
    for (int m = 0; m < 10; ++m) {
        json items = json::array();
        for (int i = 0; i < 44; ++i)
            items.push_back(item(n++));
        for (int s = 0; s < 4; ++s) {
            json sub = json::array();
            for (int i = 0; i < 26; ++i)
                sub.push_back(item(n++));
            for (int t = 0; t < 2; ++t) {
                json deeper = json::array();
                for (int i = 0; i < 5; ++i)
                    deeper.push_back(item(n++));
                sub.push_back({{"title", fmt::format("子菜单 {}-{}", s, t)}, {"items", deeper}});
                ++n;
            }
            items.push_back({{"title", fmt::format("子菜单 {}", s)}, {"items", sub}});
            ++n;
        }
        menus.push_back({{"title", fmt::format("菜单 {}", m)}, {"items", items}});
    }
    return menus;
}

struct Fixture {
    tessel_platform::VirtualClock clock;
    tessel_platform::sim::SimAccessibility ax{nullptr, &clock};
    AppShortcuts shortcuts{ax, clock};
    Fixture() { ax.set_tree(kPid, tessel_platform::sim::menu_bar_tree(large_menu_bar()).value()); }
};

void BM_ReadAndBuildRecord(benchmark::State& state) {
    Fixture f;
    std::size_t items = 0;
    for (auto _ : state) {
        f.shortcuts.clear_cache();
        auto groups = f.shortcuts.app_shortcuts(kPid);
        auto text = tessel_lib::compact_text(tessel_lib::to_json(groups));
        benchmark::DoNotOptimize(text);
        items = 0;
        for (const auto& g : groups)
            items += g.items.size();
    }
    state.counters["menu_items"] = static_cast<double>(
        tessel_platform::sim::menu_bar_tree(large_menu_bar()).value().menu_items());
    state.counters["shortcuts"] = static_cast<double>(items);
}
BENCHMARK(BM_ReadAndBuildRecord)->Unit(benchmark::kMicrosecond);

void BM_CacheHit(benchmark::State& state) {
    Fixture f;
    f.shortcuts.app_shortcuts(kPid);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.shortcuts.app_shortcuts(kPid));
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
