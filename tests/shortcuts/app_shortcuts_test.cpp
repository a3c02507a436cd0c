// Menu shortcuts read from a simulated application's menu bar, the per-process cache, and
// applications that answer slowly or never.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sim/sim_accessibility.h"
#include "shortcuts/app_shortcuts.h"

namespace tessel_lib::shortcuts {
namespace {

using nlohmann::json;
using tessel_platform::sim::menu_bar_tree;

const json kMenus = json::parse(R"([
  {"title": "Apple", "items": [{"title": "Lock Screen", "char": "q", "mods": 4}]},
  {"title": "File", "items": [
     {"title": "New", "char": "n", "mods": 0},
     {"title": "Send", "glyph": 11, "mods": 12},
     {"title": "Full", "char": "\uf704", "mods": 31},
     {"title": "Only A", "vk": 0, "mods": 0},
     {"title": "Space", "vk": 49, "mods": 0},
     {"title": "Private", "char": "\uf727"},
     {"title": "", "char": "x"},
     {"title": "Plain"},
     {"title": "Open Recent", "items": [
        {"title": "Clear", "char": "k", "mods": 2},
        {"title": "Deeper", "items": [
           {"title": "Third", "char": "3", "mods": 1},
           {"title": "Too Deep", "items": [{"title": "Lost", "char": "l"}]}]}]}]},
  {"title": "", "items": [{"title": "Hidden", "char": "h"}]},
  {"title": "Empty", "items": [{"title": "Nothing"}]},
  {"title": "Edit", "items": [{"title": "Straße", "char": "ß", "mods": 5}]}
])");

// Time that passes exactly as long as the application takes to answer: every sleep moves it.
class AnswerClock final : public tessel_platform::Clock {
  public:
    tessel_platform::Instant now() const override {
        return tessel_platform::Instant(tessel_platform::Duration(now_.load()));
    }
    std::int64_t unix_millis() const override { return 0; }
    tessel_platform::TimerId call_after(tessel_platform::Duration, std::function<void()>) override {
        return 0;
    }
    bool cancel(tessel_platform::TimerId) override { return false; }
    void sleep_for(tessel_platform::Duration d) override {
        gate_.wait(true);
        advance(d);
    }
    // While closed, an application's answer does not come.
    void close_gate() { gate_ = true; }
    void open_gate() {
        gate_ = false;
        gate_.notify_all();
    }
    bool wait_for(tessel_platform::Wakeup& w, tessel_platform::Duration d) override {
        advance(d);
        return w.take();
    }
    void advance(tessel_platform::Duration d) { now_ += d.count(); }

  private:
    std::atomic<tessel_platform::Duration::rep> now_{0};
    std::atomic<bool> gate_{false};
};

struct Machine {
    AnswerClock clock;
    tessel_platform::sim::SimAccessibility ax{nullptr, &clock};
    AppShortcuts shortcuts{ax, clock};

    Machine() { ax.set_tree(501, menu_bar_tree(kMenus).value()); }
};

TEST(AppShortcuts, GroupsByMenuPath) {
    Machine m;
    ShortcutGroups want{
        {"File",
         {{"New", "⌘ N", true},
          {"Send", "⌃ ↩", true},
          {"Full", "🌐 ⌃ ⌥ ⇧ F1", true},
          {"Space", "⌘ 空格", true}}},
        {"File › Open Recent", {{"Clear", "⌥ ⌘ K", true}}},
        {"File › Open Recent › Deeper", {{"Third", "⇧ ⌘ 3", true}}},
        {"Edit", {{"Straße", "⌃ ⇧ ⌘ SS", true}}},
    };
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), want);
}

TEST(AppShortcuts, CachedPerProcessUntilCleared) {
    Machine m;
    auto first = m.shortcuts.app_shortcuts(501);
    std::size_t reads = m.ax.attribute_reads();
    m.clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_EQ(m.ax.attribute_reads(), reads);

    m.clock.advance(std::chrono::seconds(1));  // 300 s old: read again
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_GT(m.ax.attribute_reads(), reads);

    reads = m.ax.attribute_reads();
    m.shortcuts.clear_cache();
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_GT(m.ax.attribute_reads(), reads);
}

TEST(AppShortcuts, UnreachableApplicationsGiveEmptyLists) {
    Machine m;
    EXPECT_TRUE(m.shortcuts.app_shortcuts(999).empty());  // no such process
    m.ax.set_tree(502, menu_bar_tree(json::array()).value());
    EXPECT_TRUE(m.shortcuts.app_shortcuts(502).empty());  // a menu bar without menus
}

TEST(AppShortcuts, SlowAndSilentApplications) {
    Machine m;
    m.ax.set_answer_delay(501, std::nullopt);  // never answers: the 1 s time-out ends it
    EXPECT_TRUE(m.shortcuts.app_shortcuts(501).empty());

    m.shortcuts.clear_cache();
    // Each message takes 0.2 s: the walk stops starting new menus 4 s after it began, and
    // what it had read by then is kept.
    m.ax.set_answer_delay(501, std::chrono::milliseconds(200));
    auto partial = m.shortcuts.app_shortcuts(501);
    ASSERT_FALSE(partial.empty());
    EXPECT_EQ(partial.front().name, "File");
    EXPECT_NE(partial.back().name, "Edit");
}

TEST(AppShortcuts, ConcurrentReadsOfOneProcessShareOneWalk) {
    Machine m;
    m.ax.set_answer_delay(501, std::chrono::milliseconds(1));
    m.clock.close_gate();
    std::vector<ShortcutGroups> results(4);
    std::vector<std::thread> readers;
    for (auto& r : results)
        readers.emplace_back([&] { r = m.shortcuts.app_shortcuts(501); });
    // However the threads are scheduled, none may start a second walk.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m.clock.open_gate();
    for (auto& t : readers)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, results.front());

    Machine single;
    single.shortcuts.app_shortcuts(501);
    EXPECT_EQ(m.ax.attribute_reads(), single.ax.attribute_reads());
}

}  // namespace
}  // namespace tessel_lib::shortcuts
