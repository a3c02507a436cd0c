// Names and icons of bundles as a Mac set to Simplified Chinese shows them: first over the
// seeded machine's bundles, laid out as real applications ship them, then over bundles made for
// the one rule each case shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bundle_tree.h"
#include "platform/sim/sim_app_bundles.h"
#include "platform/sim/sim_icon_image.h"
#include "tests/support/binary_plist.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib::system {
namespace {

using namespace test;
using tessel_platform::sim::draw_icon_png;
using tessel_platform::sim::kGenericAppIconPath;
using tessel_platform::sim::SimAppBundles;

// Own means only that the bundle's image differs from the generic one, generic that it is the same
// byte for byte, and none that the bundle does not open or gives no image. A failed open therefore
// does not pass as a generic icon.
enum class Icon { own, generic, none };

// A bundle that does not open yields a text that no case expects, so the failure shows in the
// comparison instead of as a null dereference.
std::string display_name(SimAppBundles& bundles, const std::string& path) {
    auto bundle = bundles.open_bundle(path);
    return bundle ? bundle->display_name() : "<does not open>";
}

// Draws the seed disk's file, the same one install_generic_icon copies onto made disks. The result
// is dereferenced unchecked, so that file must exist and be drawable. The size must stay equal to
// the one icon_kind asks for, or the bytes would not match.
std::string generic_png() {
    return *draw_icon_png(
        tessel_test::read_file(seed_disk() / fs::path(kGenericAppIconPath).relative_path()), 128);
}

// Tells the icons apart by comparing whole PNGs. That works only while the bundle's icon and
// generic_png are drawn and encoded the same way at one size, since any difference in the bytes
// counts as an icon of its own.
Icon icon_kind(SimAppBundles& bundles, const std::string& path) {
    auto bundle = bundles.open_bundle(path);
    if (!bundle) return Icon::none;
    std::optional<std::string> png = bundle->icon_png(128);
    if (!png) return Icon::none;
    return *png == generic_png() ? Icon::generic : Icon::own;
}

// Thunder shows that name and icon are settled separately: its name is localised although its icon
// falls back to the generic one. Where no localised name applies, the whole file name is expected,
// with its .app ending.
TEST(SeedBundles, ShowTheirChineseNamesInEveryFormAndAnIconEach) {
    SimAppBundles bundles{seed_disk()};
    struct Case {
        const char* path;
        const char* name;
        Icon icon;
    } cases[] = {
        {"/Applications/Safari.app", "Safari浏览器", Icon::own},      // zh_CN, compiled
        {"/Applications/WeChat.app", "微信", Icon::own},              // zh-Hans, UTF-16 LE text
        {"/Applications/NeteaseMusic.app", "网易云音乐", Icon::own},  // UTF-8 text, comments
        {"/Applications/Lark.app", "飞书", Icon::own},                // zh, UTF-8 with its mark
        {"/Applications/Thunder.app", "迅雷", Icon::generic},         // UTF-16 BE; asset catalogue
        {"/System/Applications/Preview.app", "预览", Icon::own},      // XML
        {"/Applications/DingTalk Work.app", "DingTalk Work.app", Icon::own},  // renamed
        {"/Applications/Google Chrome.app", "Google Chrome.app", Icon::own},
        {"/Applications/iTerm.app", "iTerm.app", Icon::own},  // a PNG icon
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_name(bundles, c.path), c.name) << c.path;
        EXPECT_EQ(icon_kind(bundles, c.path), c.icon) << c.path;
    }
}

// A bundle with the given Info.plist texts and localisation folders, each with its
// InfoPlist.strings (raw bytes).
struct Localised {
    std::string file;
    std::vector<std::pair<std::string, std::string>> info;
    std::vector<std::pair<std::string, std::string>> strings;  // folder, file bytes
};

// The rows fix the order zh-Hans, zh_CN, zh-CN, zh; an en folder is not used. The localised name
// counts only if the file's stem equals a name in Info.plist: WeChat 2 against CFBundleName WeChat
// gives the file name, whereas Visual Studio Code matches through CFBundleDisplayName although
// CFBundleName is Code. The file name is also shown when Info.plist has no name, when the strings
// file breaks off, or when it translates only CFBundleName.
TEST(BundleNames, TheLocalisedNameFollowsTheLanguageFallbackWhileTheFileNameIsTheBundles) {
    const std::string wechat = "\"CFBundleDisplayName\" = \"微信\";";
    // A decoy for the folder that must lose: reading the wrong one gives 旧微信, so the rows test the
    // order and not just that some folder is found.
    const std::string older = "\"CFBundleDisplayName\" = \"旧微信\";";
    const std::vector<std::pair<std::string, std::string>> named{{"CFBundleName", "WeChat"}};
    struct Case {
        Localised bundle;
        const char* expected;
    } cases[] = {
        {{"WeChat.app", named, {{"zh_CN.lproj", older}, {"zh-Hans.lproj", wechat}}}, "微信"},
        {{"WeChat.app", named, {{"zh_CN.lproj", wechat}, {"zh-CN.lproj", older}}}, "微信"},
        {{"WeChat.app", named, {{"zh-CN.lproj", wechat}, {"zh.lproj", older}}}, "微信"},
        {{"WeChat.app", named, {{"zh.lproj", wechat}, {"en.lproj", older}}}, "微信"},
        {{"WeChat.app", named, {{"en.lproj", wechat}}}, "WeChat.app"},
        {{"WeChat 2.app", named, {{"zh-Hans.lproj", wechat}}}, "WeChat 2.app"},
        {{"Visual Studio Code.app",
          {{"CFBundleName", "Code"}, {"CFBundleDisplayName", "Visual Studio Code"}},
          {{"zh-Hans.lproj", wechat}}},
         "微信"},
        {{"WeChat.app", {}, {{"zh-Hans.lproj", wechat}}}, "WeChat.app"},
        {{"WeChat.app", named, {{"zh-Hans.lproj", "\"CFBundleDisplayName\" = "}}}, "WeChat.app"},
        {{"WeChat.app", named, {{"zh-Hans.lproj", "\"CFBundleName\" = \"微信\";"}}}, "WeChat.app"},
    };
    for (const Case& c : cases) {
        // A new disk for each row keeps the lproj folders of an earlier WeChat.app out of the
        // fallback.
        tessel_test::TempDir dir;
        const fs::path bundle = dir.path() / "Applications" / c.bundle.file;
        std::vector<std::pair<std::string, std::string>> info = c.bundle.info;
        // Even the row without texts of its own thus gets an Info.plist with an identifier.
        info.emplace_back("CFBundleIdentifier", "com.x.app");
        write_file(bundle / "Contents/Info.plist", plist_of(info, true));
        for (const auto& [folder, bytes] : c.bundle.strings)
            write_file(bundle / "Contents/Resources" / folder / "InfoPlist.strings", bytes);
        SimAppBundles bundles{dir.path()};
        // The failure message takes the first folder, so each row needs at least one entry in
        // strings.
        EXPECT_EQ(display_name(bundles, "/Applications/" + c.bundle.file), c.expected)
            << c.bundle.file << " with " << c.bundle.strings.front().first;
    }
}

// Each row's Info.plist is readable and has an identifier, so only the icon varies. The truncated
// row keeps half the bytes while the family header still states the full length.
TEST(BundleIcons, EveryBundleThatOpensHasAnIconTheGenericOneWhenItsOwnIsUnusable) {
    const std::string good = icns_of(200, 40, 40);
    // The image is whole, with 4 leading bytes and 128 * 128 * 4 = 65536 of pixels. The mask has
    // 64 bytes where 128 * 128 = 16384 are needed, so it alone makes the icon unusable.
    const std::string short_mask = family(
        {{"it32", std::string(4 + 128 * 128 * 4, '\x7f')}, {"t8mk", std::string(64, '\xff')}});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> info;   // besides the identifier
        std::vector<std::pair<std::string, std::string>> files;  // in Contents/Resources
        Icon icon;
    } cases[] = {
        {"its own icon", {{"CFBundleIconFile", "AppIcon"}}, {{"AppIcon.icns", good}}, Icon::own},
        {"no icon named", {}, {}, Icon::generic},
        {"icon file missing", {{"CFBundleIconFile", "AppIcon"}}, {}, Icon::generic},
        {"icon file corrupt",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"AppIcon.icns", "hello"}},
         Icon::generic},
        {"icon file truncated",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"AppIcon.icns", good.substr(0, good.size() / 2)}},
         Icon::generic},
        {"mask shorter than its image",
         {{"CFBundleIconFile", "AppIcon"}},
         {{"AppIcon.icns", short_mask}},
         Icon::generic},
        {"only in an asset catalogue",
         {{"CFBundleIconName", "AppIcon"}},
         {{"Assets.car", "BOMStore"}},
         Icon::generic},
    };
    for (const Case& c : cases) {
        tessel_test::TempDir dir;
        // The made disk starts empty, and the rows that expect the generic icon need it there to
        // fall back to.
        install_generic_icon(dir.path());
        const fs::path bundle = dir.path() / "Applications/App.app";
        std::vector<std::pair<std::string, std::string>> info = c.info;
        info.emplace_back("CFBundleIdentifier", "com.x.app");
        write_file(bundle / "Contents/Info.plist", plist_of(info, false));
        for (const auto& [name, bytes] : c.files)
            write_file(bundle / "Contents/Resources" / name, bytes);
        SimAppBundles bundles{dir.path()};
        EXPECT_EQ(icon_kind(bundles, "/Applications/App.app"), c.icon) << c.what;
    }
}

// The generic icon is installed, so its absence cannot be the reason for none. The three bundles
// fail in turn by an Info.plist nested too deep, by having no Info.plist, and by not existing.
TEST(BundleIcons, ABundleThatDoesNotOpenHasNone) {
    tessel_test::TempDir dir;
    install_generic_icon(dir.path());
    write_file(dir.path() / "Applications/Deep.app/Contents/Info.plist",
               tessel_test::hostile_info_plist("com.x.deep", 100'000, 1));
    fs::create_directories(dir.path() / "Applications/Empty.app/Contents");
    SimAppBundles bundles{dir.path()};
    EXPECT_EQ(icon_kind(bundles, "/Applications/Deep.app"), Icon::none);
    EXPECT_EQ(icon_kind(bundles, "/Applications/Empty.app"), Icon::none);
    EXPECT_EQ(icon_kind(bundles, "/Applications/Nowhere.app"), Icon::none);
}

}  // namespace
}  // namespace tessel_lib::system
