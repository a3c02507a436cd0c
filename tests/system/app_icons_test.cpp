/*
 * Checks how app_icon_png() turns an application's icon into a cached PNG file under HOME and when
 * it gives no path at all. Each test pairs a temporary HOME with a fake workspace that records
 * every icon request. The tests can thus tell a cached answer or an early refusal, which leaves
 * the record empty, from an icon that was really drawn.
 */
#include "system/app_icons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tessel_lib::system {
namespace {

using TempHome = tessel_test::TempDir;
using tessel_platform::Environment;
using tessel_platform::FolderEntry;
using tessel_platform::Result;

// Relative to HOME and ending in a slash, so that a file name can be appended as text.
const std::string kCache = "Library/Caches/com.brindle.tessel/icons/";

// A workspace whose icons are fixed texts; it counts every icon it is asked for.
class FakeIcons final : public tessel_platform::AppBundles {
  public:
    Result<std::vector<FolderEntry>> list_folder(const std::string&) override {
        return tessel_platform::error("none");
    }
    std::unique_ptr<tessel_platform::AppBundle> open_bundle(const std::string& path) override {
        // Opens any path, even one without an icon, so a missing icon shows only in icon_png().
        // The bundle refers back to this object and must not outlive it.
        return std::make_unique<Bundle>(*this, path);
    }

    std::map<std::string, std::string> icons;
    std::vector<std::string> asked;
    int last_points = 0;

  private:
    class Bundle final : public tessel_platform::AppBundle {
      public:
        Bundle(FakeIcons& icons, std::string path) : icons_(icons), path_(std::move(path)) {}
        std::optional<std::string> identifier() const override { return {}; }
        std::string display_name() const override { return path_; }
        std::optional<std::string> icon_png(int points) const override {
            // Recorded before the lookup, so a request that finds no icon counts too. The method
            // is const, but icons_ is a reference and what it refers to can still change.
            icons_.asked.push_back(path_);
            icons_.last_points = points;
            auto it = icons_.icons.find(path_);
            if (it == icons_.icons.end()) return std::nullopt;
            return it->second;
        }

      private:
        FakeIcons& icons_;
        std::string path_;
    };
};

TEST(AppIconPng, MakesTheFileOnceAndServesItUnchangedAfterwards) {
    TempHome home;
    FakeIcons icons;
    icons.icons["/Applications/Notes.app"] = "first";
    auto made = app_icon_png(home.env(), icons, "com.apple.Notes", "/Applications/Notes.app");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (home.path() / kCache / "com.apple.Notes.png").string());
    EXPECT_EQ(home.read(kCache + "com.apple.Notes.png"), "first");
    EXPECT_EQ(icons.last_points, 128);

    // A new source icon and an emptied record make a second drawing visible: it would leave a path
    // in asked and "changed" in the file.
    icons.icons["/Applications/Notes.app"] = "changed";
    icons.asked.clear();
    EXPECT_EQ(app_icon_png(home.env(), icons, "com.apple.Notes", "/Applications/Notes.app"), made);
    EXPECT_TRUE(icons.asked.empty());
    EXPECT_EQ(home.read(kCache + "com.apple.Notes.png"), "first");
    // Only the icon itself is left in the folder: the temporary sibling was renamed.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.path() / kCache))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"com.apple.Notes.png"});
}

TEST(AppIconPng, SlashInTheKeyBecomesUnderscore) {
    TempHome home;
    FakeIcons icons;
    icons.icons["/A.app"] = "png";
    // Without the replacement, "org/x/y" would name a file y.png two folders further down.
    EXPECT_EQ(app_icon_png(home.env(), icons, "org/x/y", "/A.app"),
              (home.path() / kCache / "org_x_y.png").string());
}

TEST(AppIconPng, NoIconWithoutHomeForABadKeyOrWhenNothingIsDrawn) {
    TempHome home;
    FakeIcons icons;
    icons.icons["/A.app"] = "png";
    // The NUL key passes its length, 7, because a plain literal would end at the NUL and become
    // the valid key "com.a". In the last HOME, \xc3 opens a two-byte UTF-8 sequence that "("
    // cannot complete.
    struct Case {
        const char* what;
        Environment env;
        std::string key;
    } cases[] = {
        {"HOME unset", Environment{}, "com.a"},
        {"empty key", home.env(), ""},
        {"key with NUL", home.env(), std::string("com.a\0b", 7)},
        // The pages are told the path as text: bytes that are not UTF-8 would reach them
        // replaced, naming a file that is not there.
        {"key not UTF-8", home.env(), "com.\xff\xfe"},
        {"HOME not UTF-8", Environment{home.path().string() + "/\xc3("}, "com.a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app_icon_png(c.env, icons, c.key, "/A.app"), std::nullopt) << c.what;
    }
    // All five cases are refused before any icon is requested, although "/A.app" has one.
    EXPECT_TRUE(icons.asked.empty());
    // The name an empty key would produce.
    EXPECT_FALSE(home.exists(kCache + ".png"));

    // Here the key is valid and the bundle opens, but it has no icon; no empty file may stay
    // behind to be served later as a cached one.
    EXPECT_EQ(app_icon_png(home.env(), icons, "com.b", "/B.app"), std::nullopt);
    EXPECT_FALSE(home.exists(kCache + "com.b.png"));
}

TEST(AppIconPng, NoIconWhenTheCacheFolderCannotBeMade) {
    TempHome home;
    // A plain file in the place of a parent folder makes creating icons/ below it fail, whatever
    // rights the test runs with.
    home.write("Library/Caches", "a file where the folder should be");
    FakeIcons icons;
    icons.icons["/A.app"] = "png";
    EXPECT_EQ(app_icon_png(home.env(), icons, "com.a", "/A.app"), std::nullopt);
    // The folder comes first: when it cannot be made, no icon is drawn in vain.
    EXPECT_TRUE(icons.asked.empty());
}

}  // namespace
}  // namespace tessel_lib::system
