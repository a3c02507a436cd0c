// The cheat sheet's menu read. On a menu bar of 2,000 items (ten menus, submenus two levels
// deep, a third of the items with a shortcut): a fresh Accessibility walk with the record built
// from it, and the same request served from the per-process cache. With each message costing
// time as on a real machine: the seeded browser's menus at 0.2 ms a message, and one flat
// menu of 5,000 items at 1 ms a message, whose read the 4 s deadline must cut short; the same
// menu once more with elements that take only single reads at 900 ms a message, where the
// deadline must hold between the messages of one element. Their counters give the cost in the
// application's (virtual) time and in messages.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_main.h"
#include "lib/records.h"
#include "platform/file_text.h"
#include "platform/sim/sim_accessibility.h"
#include "platform/sim/virtual_clock.h"
#include "shortcuts/app_shortcuts.h"
#include "tests/support/answer_clock.h"

namespace {

using nlohmann::json;
using tessel_lib::shortcuts::AppShortcuts;
using tessel_lib::shortcuts::ShortcutGroups;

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

// `refusing`: every element refuses the message for several attributes, so each of them is
// read one attribute at a time.
json flat_menu_bar(int items, bool refusing = false) {
    json list = json::array();
    for (int n = 0; n < items; ++n) {
        list.push_back(item(n));
        if (refusing) list.back()["singleReads"] = true;
    }
    if (refusing) {
        return json::array({{{"title", "Apple"}, {"items", json::array()}},
                            {{"title", "窗口"}, {"items", list}, {"singleReads", true}}});
    }
    return json::array(
        {{{"title", "Apple"}, {"items", json::array()}}, {{"title", "窗口"}, {"items", list}}});
}

json seeded_menu_bar(const char* bundle) {
    auto file = std::filesystem::path(TESSEL_SOURCE_DIR) / "seed/machine/menus" /
                (std::string(bundle) + ".json");
    return json::parse(tessel_platform::read_file_text(file).value());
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

// A first read of `menus` with every message costing `per_message`.
void costed_read(benchmark::State& state, const json& menus,
                 tessel_platform::Duration per_message) {
    tessel_test::AnswerClock clock;
    tessel_platform::sim::SimAccessibility ax{nullptr, &clock};
    AppShortcuts shortcuts{ax, clock};
    auto tree = tessel_platform::sim::menu_bar_tree(menus).value();
    auto menu_items = static_cast<double>(tree.menu_items());
    ax.set_tree(kPid, std::move(tree));
    ax.set_message_cost(per_message);
    double millis = 0, messages = 0, shortcuts_read = 0;
    for (auto _ : state) {
        shortcuts.clear_cache();
        auto start = clock.now();
        auto sent = ax.messages();
        ShortcutGroups groups = shortcuts.app_shortcuts(kPid);
        millis = std::chrono::duration<double, std::milli>(clock.now() - start).count();
        messages = static_cast<double>(ax.messages() - sent);
        shortcuts_read = 0;
        for (const auto& g : groups)
            shortcuts_read += static_cast<double>(g.items.size());
    }
    state.counters["menu_items"] = menu_items;
    state.counters["messages"] = messages;
    state.counters["messages_per_item"] = messages / menu_items;
    state.counters["app_ms"] = millis;
    state.counters["shortcuts"] = shortcuts_read;
}

void BM_SeededBrowserFirstRead(benchmark::State& state) {
    costed_read(state, seeded_menu_bar("com.apple.Safari"), std::chrono::microseconds(200));
}
BENCHMARK(BM_SeededBrowserFirstRead)->Unit(benchmark::kMicrosecond);

void BM_LongFlatMenuAtOneMillisecond(benchmark::State& state) {
    costed_read(state, flat_menu_bar(5000), std::chrono::milliseconds(1));
}
BENCHMARK(BM_LongFlatMenuAtOneMillisecond)->Unit(benchmark::kMicrosecond);

void BM_RefusingFlatMenuAt900Milliseconds(benchmark::State& state) {
    costed_read(state, flat_menu_bar(5000, true), std::chrono::milliseconds(900));
}
BENCHMARK(BM_RefusingFlatMenuAt900Milliseconds)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return tessel_bench::run_benchmarks(argc, argv);
}
