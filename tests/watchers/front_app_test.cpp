/*
 * Tests the steps between an application coming to the front and the keyboard changing, each on
 * its own. An observer turns platform notifications into bundle identifiers, FrontAppStores keeps
 * the latest and passes each on, and the switcher selects an input source for a wanted language
 * through pick_input_source. The switcher carries state from call to call, the last Chinese
 * source, so the order of its calls matters.
 */
#include "lib/front_app.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_app_observer.h"
#include "system/front_observer.h"

namespace {

using tessel_lib::FrontAppStores;
using tessel_lib::InputSourceSwitcher;
using tessel_lib::pick_input_source;
using tessel_platform::InputSource;

// Builds a source that is enabled and selectable, so a test can spoil one property at a time.
InputSource source(std::string id, std::string type, std::string language) {
    return {.id = std::move(id),
            .category = std::string(tessel_platform::kInputSourceCategoryKeyboard),
            .type = std::move(type),
            .languages = {std::move(language)},
            .select_capable = true,
            .enabled = true};
}

InputSource layout(std::string id, std::string language = "en") {
    return source(std::move(id), std::string(tessel_platform::kInputSourceTypeKeyboardLayout),
                  std::move(language));
}

InputSource method(std::string id, std::string language = "zh-Hans") {
    return source(std::move(id), std::string(tessel_platform::kInputSourceTypeKeyboardInputMode),
                  std::move(language));
}

const InputSource kAbc = layout("com.apple.keylayout.ABC");
const InputSource kUs = layout("com.apple.keylayout.US");
const InputSource kBritish = layout("com.apple.keylayout.British");
const InputSource kPinyin = method("com.apple.inputmethod.SCIM.ITABC");
const InputSource kShuangpin = method("com.apple.inputmethod.SCIM.Shuangpin");
// Chinese by language but a layout by type: it shows that neither request accepts a source on one
// of the two alone.
const InputSource kChineseLayout = layout("com.apple.keylayout.PinyinKeyboard", "zh-Hans");

// For en the order of the list does not matter: ABC is chosen though it comes last. For Chinese
// the remembered method wins over an earlier one, and with nothing remembered the first method is
// taken. If no source fits, there is no choice, rather than a source of the other language.
TEST(PickInputSource, EnglishPrefersAbcThenUsThenAnyEnglishLayoutAndChineseTheRememberedMethod) {
    // This copy and the next keep ABC's identifier and spoil one property each, so a choice by
    // identifier alone would pick them ahead of US.
    InputSource not_selectable = kAbc;
    not_selectable.select_capable = false;
    InputSource palette = kAbc;
    palette.category = "TISCategoryPaletteInputSource";
    struct Case {
        std::vector<InputSource> sources;
        std::string lang;
        std::string remembered;
        std::optional<std::string> chosen;
    };
    const std::vector<Case> cases = {
        {{kUs, kBritish, kAbc}, "en", "", kAbc.id},
        {{kBritish, kUs}, "en", "", kUs.id},
        {{kPinyin, kBritish}, "en", "", kBritish.id},
        {{not_selectable, palette, kUs}, "en", "", kUs.id},
        {{kPinyin, kChineseLayout}, "en", "", std::nullopt},
        {{kPinyin, kShuangpin}, "zh", kShuangpin.id, kShuangpin.id},
        {{kChineseLayout, kPinyin, kShuangpin}, "zh", "", kPinyin.id},
        {{kChineseLayout, kAbc}, "zh", "", std::nullopt},
        {{kAbc, kPinyin}, "", "", kPinyin.id},  // every value but "en" asks for Chinese
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_input_source(c.sources, c.lang, c.remembered), c.chosen)
            << c.lang << " / " << c.remembered;
}

// Stands in for the platform and logs each selection. Selecting an installed source also makes it
// current, so the switcher's next call sees the effect of the one before. An unknown identifier is
// logged but changes nothing.
struct FakeInputSources final : tessel_platform::InputSources {
    std::optional<InputSource> current;
    std::vector<InputSource> installed;
    std::vector<std::string> selected;

    std::optional<InputSource> current_keyboard_input_source() override { return current; }
    // Without all, disabled sources are left out; the switcher test relies on this to hide ABC.
    std::optional<std::vector<InputSource>> input_source_list(bool all) override {
        std::vector<InputSource> list;
        for (const auto& s : installed)
            if (all || s.enabled) list.push_back(s);
        return list;
    }
    tessel_platform::Result<void> select_input_source(std::string_view id) override {
        selected.emplace_back(id);
        for (const auto& s : installed)
            if (s.id == id) current = s;
        return {};
    }
};

// Pinyin stands before Shuangpin in the list, so ending on Shuangpin proves that the memory was
// used and not the first method found.
TEST(InputSourceSwitcher, RemembersTheChineseSourceAndReturnsToItLater) {
    FakeInputSources sources;
    InputSource disabled_abc = kAbc;
    disabled_abc.enabled = false;
    sources.installed = {disabled_abc, kUs, kPinyin, kShuangpin};
    sources.current = kShuangpin;
    InputSourceSwitcher switcher(sources);

    // Nothing is selected, yet Shuangpin, the current source, is remembered.
    switcher.switch_input_source(std::nullopt);  // no choice for this application
    EXPECT_EQ(switcher.last_chinese_source(), kShuangpin.id);
    EXPECT_TRUE(sources.selected.empty());

    switcher.switch_input_source("en");  // the disabled ABC layout is not offered
    // The current source is now US, so the way back to Shuangpin can come only from what was
    // remembered earlier.
    switcher.switch_input_source("zh");
    EXPECT_EQ(sources.selected, (std::vector<std::string>{kUs.id, kShuangpin.id}));
}

// Repeated values are not filtered: Safari set twice reaches the engine twice.
TEST(FrontAppStores, RecordsEveryValueForTheEngineAndWakesTheLoopFromTheCallback) {
    std::vector<std::string> engine;
    FrontAppStores front([&](std::string_view id) { engine.emplace_back(id); });
    front.set_front_app("com.apple.Safari");
    front.set_front_app("com.apple.Safari");
    // Setting the value directly leaves no wake-up pending; only the callback below signals the
    // channel.
    EXPECT_FALSE(front.channel().take());

    front.front_app_callback()("com.apple.mail");
    EXPECT_TRUE(front.channel().take());
    EXPECT_EQ(front.current_front_app(), "com.apple.mail");
    EXPECT_EQ(engine,
              (std::vector<std::string>{"com.apple.Safari", "com.apple.Safari", "com.apple.mail"}));
}

// Three notifications lack a bundle identifier in different ways: no user info, user info without
// an application, and an application without an identifier. Mail is activated after them to show
// that the observer still reports.
TEST(FrontAppObserver, ReportsActivatedBundlesAndIgnoresNotificationsWithoutOne) {
    tessel_platform::sim::SimAppObserver observer;
    std::vector<std::string> reported;
    ASSERT_TRUE(tessel_lib::system::install_front_app_observer(
        observer, [&](std::string id) { reported.push_back(std::move(id)); }));

    observer.activate("com.apple.Safari", 120);
    observer.deliver({.has_user_info = false, .application = {}});
    observer.deliver({.has_user_info = true, .application = {}});
    observer.deliver({.has_user_info = true,
                      .application = tessel_platform::ActivatedApplication{std::nullopt, 121}});
    observer.activate("com.apple.mail", 122);
    EXPECT_EQ(reported, (std::vector<std::string>{"com.apple.Safari", "com.apple.mail"}));
}

// A failed installation must return false and leave no observer registered.
TEST(FrontAppObserver, CannotBeInstalledWithoutANotificationCenter) {
    tessel_platform::sim::SimAppObserver observer;
    observer.set_available(false);
    EXPECT_FALSE(tessel_lib::system::install_front_app_observer(observer, [](std::string) {}));
    EXPECT_EQ(observer.observer_count(), 0u);
}

}  // namespace
