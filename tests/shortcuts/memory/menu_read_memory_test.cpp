// How much memory a menu read takes while it runs and keeps afterwards, counted at every
// allocation of the process: an application whose menu titles are megabytes long must not
// make the read hold them, or copies of them.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "platform/sim/sim_accessibility.h"
#include "platform/sim/virtual_clock.h"
#include "shortcuts/app_shortcuts.h"
#include "shortcuts/menu_walk.h"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void count(std::int64_t bytes) {
    std::int64_t now = g_live.fetch_add(bytes) + bytes;
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    count(static_cast<std::int64_t>(malloc_usable_size(p)));
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    count(-static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace tessel_lib::shortcuts {
namespace {

using nlohmann::json;

TEST(MenuReadMemory, HugeTitlesAreNeitherHeldNorKept) {
    // 32 items and a submenu whose titles are 1 MiB each: 33 MiB of titles.
    constexpr std::size_t kTitle = 1 << 20;
    json items = json::array();
    for (int n = 0; n < 32; ++n)
        items.push_back(
            {{"title", std::string(kTitle, static_cast<char>('a' + n % 26))}, {"char", "k"}});
    json menus = json::array(
        {{{"title", "Apple"}, {"items", json::array()}},
         {{"title", "File"},
          {"items", json::array({{{"title", std::string(kTitle, 's')}, {"items", items}}})}}});
    tessel_platform::VirtualClock clock;
    tessel_platform::sim::SimAccessibility ax{nullptr, &clock};
    ax.set_tree(7, tessel_platform::sim::menu_bar_tree(menus).value());
    menus = json();
    items = json();
    AppShortcuts shortcuts(ax, clock);

    const std::int64_t before = g_live.load();
    g_peak = before;
    auto groups = shortcuts.app_shortcuts(7);
    const std::int64_t peak = g_peak.load() - before;
    const std::int64_t kept = g_live.load() - before;  // the cache's copy and ours

    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].items.size(), 32u);
    EXPECT_EQ(groups[0].items[0].title.size(), kLongestTitle);
    // One title in flight at a time, as the application hands it over, and what is kept.
    EXPECT_LT(peak, static_cast<std::int64_t>(3 * kTitle)) << peak;
    EXPECT_LT(kept, static_cast<std::int64_t>(200 * 1024)) << kept;
}

}  // namespace
}  // namespace tessel_lib::shortcuts
