// Menu shortcuts read from a simulated application's menu bar, the per-process cache, and
// applications that answer slowly or never.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/file_text.h"
#include "platform/sim/sim_accessibility.h"
#include "shortcuts/app_shortcuts.h"
#include "shortcuts/menu_walk.h"
#include "tests/support/answer_clock.h"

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

struct Machine {
    tessel_test::AnswerClock clock;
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
    std::size_t reads = m.ax.messages();
    m.clock.advance(std::chrono::seconds(299));
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_EQ(m.ax.messages(), reads);

    m.clock.advance(std::chrono::seconds(1));  // 300 s old: read again
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_GT(m.ax.messages(), reads);

    reads = m.ax.messages();
    m.shortcuts.clear_cache();
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), first);
    EXPECT_GT(m.ax.messages(), reads);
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
    // Each message takes 0.2 s: the walk stops 4 s after it began, and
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
    EXPECT_EQ(m.ax.messages(), single.ax.messages());
}

json seeded_menus(const std::string& bundle) {
    auto file =
        std::filesystem::path(TESSEL_SOURCE_DIR) / "seed/machine/menus" / (bundle + ".json");
    return json::parse(tessel_platform::read_file_text(file).value());
}

// `menus` with every element (a menu or an item) refusing multiple-attribute messages.
json all_single_reads(json menus) {
    for (json& entry : menus) {
        entry["singleReads"] = true;
        if (auto items = entry.find("items"); items != entry.end())
            *items = all_single_reads(*items);
    }
    return menus;
}

std::size_t entries_in(const json& list) {
    std::size_t n = 0;
    for (const json& entry : list)
        n += 1 + entries_in(entry.value("items", json::array()));
    return n;
}

std::size_t items_in(const json& menus) {
    return entries_in(menus) - menus.size();  // the menu bar's own menus are not items
}

TEST(AppShortcuts, AttributesAskedTogetherGiveWhatSingleReadsGive) {
    // Real menus read with one message per element, and read where every element refuses such
    // messages, give the same text to the byte; one refusing submenu changes nothing either.
    json mixed = kMenus;
    mixed[1]["items"].at(8)["singleReads"] = true;  // Open Recent
    const std::pair<std::string, json> cases[] = {
        {"kMenus", kMenus},
        {"mixed", mixed},
        {"Safari", seeded_menus("com.apple.Safari")},
        {"TextEdit", seeded_menus("com.apple.TextEdit")},
        {"finder", seeded_menus("com.apple.finder")},
    };
    std::map<std::string, std::size_t> sent;
    for (const auto& [name, menus] : cases) {
        Machine together, alone;
        together.ax.set_tree(501, menu_bar_tree(menus).value());
        alone.ax.set_tree(501, menu_bar_tree(all_single_reads(menus)).value());
        auto groups = together.shortcuts.app_shortcuts(501);
        EXPECT_EQ(groups, alone.shortcuts.app_shortcuts(501)) << name;
        EXPECT_FALSE(groups.empty()) << name;

        auto per_item = [&](const Machine& m) {
            return static_cast<double>(m.ax.messages()) / static_cast<double>(items_in(menus));
        };
        sent[name] = together.ax.messages();
        if (name == "mixed") continue;
        EXPECT_LE(per_item(together), 1.5) << name;
        EXPECT_GE(per_item(alone), 3.0) << name;  // the fallback really was taken
    }
    EXPECT_GT(sent["mixed"], sent["kMenus"]);  // the refusing submenu was read one by one
}

TEST(AppShortcuts, DeadlineCutsALongListAndKeepsWhatWasRead) {
    // One menu of 5,000 items at 1 ms a message: the read ends soon after 4 s, with the items
    // read until then, and that is what the cache serves.
    json items = json::array();
    for (int n = 0; n < 5000; ++n)
        items.push_back({{"title", "Item " + std::to_string(n)}, {"char", "k"}});
    Machine m;
    m.ax.set_tree(501, menu_bar_tree(json::array({{{"title", "Apple"}, {"items", json::array()}},
                                                  {{"title", "Window"}, {"items", items}}}))
                           .value());
    m.ax.set_answer_delay(501, std::chrono::milliseconds(1));
    auto start = m.clock.now();
    auto groups = m.shortcuts.app_shortcuts(501);
    EXPECT_LE(m.clock.now() - start, std::chrono::milliseconds(4100));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_GT(groups[0].items.size(), 1000u);
    EXPECT_LT(groups[0].items.size(), 5000u);
    EXPECT_EQ(groups[0].items.back().title, "Item " + std::to_string(groups[0].items.size() - 1));

    std::size_t sent = m.ax.messages();
    EXPECT_EQ(m.shortcuts.app_shortcuts(501), groups);
    EXPECT_EQ(m.ax.messages(), sent);
}

TEST(AppShortcuts, TheDeadlineHoldsBeforeEveryMessage) {
    // Elements that refuse the message for several attributes are read one attribute at a
    // time, five messages for each of these items. Whatever a message costs, the read ends by
    // the 4 s deadline, counted from before the menu bar's own message, plus the one message
    // under way; an item whose reads the deadline cut is left out rather than listed with what
    // it had (cut before its modifiers, "⇧ ⌘ K" would read "⌘ K"); what was read is cached.
    json items = json::array();
    for (int n = 0; n < 5000; ++n)
        items.push_back({{"title", "Item " + std::to_string(n)}, {"char", "k"}, {"mods", 1}});
    json menus = all_single_reads(json::array(
        {{{"title", "Apple"}, {"items", json::array()}}, {{"title", "Window"}, {"items", items}}}));
    using std::chrono::milliseconds;
    for (milliseconds cost : {milliseconds(900), milliseconds(1000), milliseconds(1),
                              milliseconds(3), milliseconds(7)}) {
        Machine m;
        m.ax.set_tree(501, menu_bar_tree(menus).value());
        m.ax.set_answer_delay(501, cost);
        auto start = m.clock.now();
        auto groups = m.shortcuts.app_shortcuts(501);
        EXPECT_LE(m.clock.now() - start, std::chrono::seconds(4) + cost) << cost.count();
        std::size_t read = groups.empty() ? 0 : groups[0].items.size();
        if (cost < milliseconds(10)) {
            EXPECT_GT(read, 100u) << cost.count();
        }
        for (std::size_t n = 0; n < read; ++n) {
            const ShortcutItem& item = groups[0].items[n];
            EXPECT_EQ(item.title + " = " + item.keys, "Item " + std::to_string(n) + " = ⇧ ⌘ K")
                << cost.count();
        }
        std::size_t sent = m.ax.messages();
        EXPECT_EQ(m.shortcuts.app_shortcuts(501), groups) << cost.count();
        EXPECT_EQ(m.ax.messages(), sent) << cost.count();
    }
}

TEST(AppShortcuts, NumbersMayComeAsFloatingPointValues) {
    // A whole one reads as its integer; one with a fraction, or out of range, as missing.
    auto tree = menu_bar_tree(json::parse(R"([{"title": "Apple", "items": []},
        {"title": "File", "items": [
           {"title": "Send", "glyph": 0, "mods": 0},
           {"title": "Half", "glyph": 0, "mods": 0},
           {"title": "Huge", "vk": 0},
           {"title": "Space", "vk": 0}]}])"))
                    .value();
    const std::map<std::string, std::map<std::string, double>> numbers = {
        {"Send", {{"AXMenuItemCmdGlyph", 11.0}, {"AXMenuItemCmdModifiers", 12.0}}},
        {"Half", {{"AXMenuItemCmdGlyph", 11.0}, {"AXMenuItemCmdModifiers", 12.5}}},
        {"Huge", {{"AXMenuItemCmdVirtualKey", 1e300}}},
        {"Space", {{"AXMenuItemCmdVirtualKey", 49.0}}},
    };
    for (auto& node : tree.nodes) {
        auto title = numbers.find(std::get<std::string>(node.attributes.at("AXTitle")));
        if (title == numbers.end()) continue;
        for (const auto& [attribute, value] : title->second)
            node.attributes[attribute] = value;
    }
    Machine m;
    m.ax.set_tree(501, std::move(tree));
    EXPECT_EQ(
        m.shortcuts.app_shortcuts(501),
        (ShortcutGroups{
            {"File", {{"Send", "⌃ ↩", true}, {"Half", "⌘ ↩", true}, {"Space", "⌘ 空格", true}}},
        }));
}

TEST(AppShortcuts, LongTitlesAreCut) {
    const std::string cjk = "菜";  // three bytes
    const std::pair<std::string, std::string> cases[] = {
        {"Plain", "Plain"},
        {std::string(kLongestTitle, 'a'), std::string(kLongestTitle, 'a')},
        {std::string(kLongestTitle + 1, 'a'), std::string(kLongestTitle - 3, 'a') + "…"},
        {std::string(1 << 20, 'a'), std::string(kLongestTitle - 3, 'a') + "…"},
        // 340 characters fill 1,020 bytes; the 341st would end past 1,021.
        {[&] {
             std::string t;
             for (int i = 0; i < 400; ++i)
                 t += cjk;
             return t;
         }(),
         [&] {
             std::string t;
             for (int i = 0; i < 340; ++i)
                 t += cjk;
             return t + "…";
         }()},
    };
    for (const auto& [title, want] : cases)
        EXPECT_EQ(menu_title(title), want) << title.size();

    // Menu and item titles alike, in group names too.
    std::string huge(100'000, 'x');
    Machine m;
    json menus = json::parse(R"([{"title": "Apple", "items": []}])");
    menus.push_back(
        {{"title", huge},
         {"items", json::array({{{"title", huge},
                                 {"items", json::array({{{"title", huge}, {"char", "n"}}})}}})}});
    m.ax.set_tree(501, menu_bar_tree(menus).value());
    auto groups = m.shortcuts.app_shortcuts(501);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, menu_title(huge) + " › " + menu_title(huge));
    EXPECT_EQ(groups[0].items[0].title, menu_title(huge));
}

}  // namespace
}  // namespace tessel_lib::shortcuts
