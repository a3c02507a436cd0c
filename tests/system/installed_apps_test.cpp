#include "system/installed_apps.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle_tree.h"
#include "platform/sim/sim_app_bundles.h"
#include "system/app_icons.h"
#include "tests/support/binary_plist.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib::system {
namespace {

using namespace test;
using TempHome = tessel_test::TempDir;
using tessel_platform::Environment;
using tessel_platform::sim::SimAppBundles;

struct Listed {
    std::string bundle, name, path;
    bool has_icon;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l) {
    return out << "{" << l.bundle << ", " << l.name << ", " << l.path << ", " << l.has_icon << "}";
}

std::vector<Listed> listed(const std::vector<InstalledApp>& apps) {
    std::vector<Listed> out;
    for (const auto& a : apps)
        out.push_back({a.bundle, a.name, a.path, !a.icon.empty()});
    return out;
}

// One machine disk holding every way a folder of applications appears on a real disk.
class InstalledAppsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install_generic_icon(root);
        const std::string icon = icns_of(200, 40, 40);
        auto app = [&](const std::string& path, std::optional<std::string> id, std::string icns,
                       bool binary = false, std::string chinese = {}) {
            make_bundle(root, path, BundleSpec{id, icns, binary, chinese});
        };
        app("/Applications/Alpha.app", "com.x.alpha", icon);
        app("/Applications/Tools/Editor.app", "com.x.editor", icon, true);
        app("/Applications/Tools/Deep/TooDeep.app", "com.x.deep", icon);
        app("/Applications/Utilities/Term.app", "com.x.term", icon);
        app("/Applications/Chess.app", "com.x.chess", icon);
        app("/Applications/Twice.app.app", "com.x.twice", {});
        app("/Applications/Notes.app", "com.x.notes", icon, true, "备忘录");
        app("/Applications/NoIdentifier.app", std::nullopt, icon);
        app("/Applications/Upper.APP", "com.x.upper", icon);
        app("/Applications/.app", "com.x.bare", icon);
        fs::create_directories(disk("/Applications/NoInfo.app/Contents"));
        write_file(disk("/Applications/Plain.app"), "a file, not a bundle");
        fs::create_symlink(disk("/nowhere"), disk("/Applications/Dangling"));
        app("/System/Applications/calendar.app", "com.x.calendar", icon);
        app("/System/Applications/Games/Solitaire.app", "com.x.solitaire", icon);
        app("/System/Applications/Utilities/chess2.app", "com.x.chess2", {});
        app(kFinderPath, "com.apple.finder", icon, true, "访达");
        app(home_path() + "/Applications/Alpha.app", "com.x.alpha", icon);
        app(home_path() + "/Applications/Mine.app", "com.x.mine", icon);
    }

    std::string home_path() const { return home.path().string(); }
    fs::path disk(const std::string& logical) const {
        return root / fs::path(logical).relative_path();
    }

    TempHome home;
    fs::path root = home.path() / "disk";
    SimAppBundles bundles{root};
};

// Every listed bundle has an icon: chess2 and Twice have none of their own and get the system's.
TEST_F(InstalledAppsTest, ListsEachBundleOnceByNameWithItsIcon) {
    const std::string h = home_path();
    std::vector<Listed> expected{
        {"com.x.alpha", "Alpha", "/Applications/Alpha.app", true},
        {"com.x.calendar", "calendar", "/System/Applications/calendar.app", true},
        {"com.x.chess", "Chess", "/Applications/Chess.app", true},
        {"com.x.chess2", "chess2", "/System/Applications/Utilities/chess2.app", true},
        {"com.x.editor", "Editor", "/Applications/Tools/Editor.app", true},
        {"com.x.mine", "Mine", h + "/Applications/Mine.app", true},
        {"com.x.term", "Term", "/Applications/Utilities/Term.app", true},
        {"com.x.twice", "Twice", "/Applications/Twice.app.app", true},
        {"com.x.notes", "备忘录", "/Applications/Notes.app", true},
        {"com.apple.finder", "访达", kFinderPath, true},
    };
    EXPECT_EQ(listed(installed_apps(home.env(), bundles)), expected);
}

TEST_F(InstalledAppsTest, IconsAreMadeOncePerIdentifierInTheCache) {
    auto apps = installed_apps(home.env(), bundles);
    const fs::path cache = home.path() / kIconCacheDir;
    EXPECT_EQ(apps.front().icon, (cache / "com.x.alpha.png").string());
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(cache))
        ++files;
    EXPECT_EQ(files, 10u);  // one per listed bundle, nothing else
    EXPECT_EQ(installed_apps(home.env(), bundles), apps);
}

// Parsing is what a large Info.plist costs: the identifier, the name and the icon are all read
// from one parse, and a bundle found twice (/Applications/Utilities is searched as a subfolder
// and on its own) is not opened again.
TEST_F(InstalledAppsTest, AListingParsesEachInfoPlistOnce) {
    constexpr std::size_t kBundleFolders = 13;  // the .app folders searched, NoInfo among them
    struct Case {
        const char* what;
        Environment env;
        std::size_t parses;
    } cases[] = {
        {"icons to make", home.env(), kBundleFolders},
        {"icons cached", home.env(), kBundleFolders},
        {"no HOME: the fifth folder is /Applications again", Environment{}, kBundleFolders - 2},
    };
    for (const Case& c : cases) {
        const std::size_t before = bundles.info_reads();
        installed_apps(c.env, bundles);
        EXPECT_EQ(bundles.info_reads() - before, c.parses) << c.what;
    }
}

TEST_F(InstalledAppsTest, WithoutHomeThereAreNoIconsAndNoHomeFolder) {
    auto apps = listed(installed_apps(Environment{}, bundles));
    ASSERT_EQ(apps.size(), 9u);
    for (const auto& app : apps) {
        EXPECT_FALSE(app.has_icon) << app;
        EXPECT_NE(app.bundle, "com.x.mine");
    }
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(InstalledAppsTest, AFolderThatCannotBeListedIsPassedOver) {
    // Folder permissions do not bind the superuser: the listing then runs as nobody, in a child,
    // on a disk that everyone may read but for the one folder.
    constexpr auto everyone = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(home.path(), everyone, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (!entry.is_symlink()) fs::permissions(entry.path(), everyone, fs::perm_options::add);
    fs::permissions(disk("/Applications/Tools"), fs::perms::none);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                std::_Exit(100);
            std::_Exit(static_cast<int>(installed_apps(home.env(), bundles).size()));
        },
        ::testing::ExitedWithCode(9), "");  // Editor is left out with its folder
    fs::permissions(disk("/Applications/Tools"), fs::perms::owner_all);
}

// An Info.plist no real bundle has: nested past any stack, or sharing objects until its tree
// outgrows memory. Such a bundle is unreadable: left out, without an icon, and the listing goes on.
struct HostileCase {
    const char* name;
    int levels, width;
};

class HostileBundles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBundles, AreLeftOutAndTheRestIsListed) {
    TempHome home;
    const fs::path root = home.path() / "disk";
    make_bundle(root, "/Applications/Alpha.app",
                BundleSpec{"com.x.alpha", icns_of(200, 40, 40), false, {}});
    const fs::path hostile = root / "Applications/Hostile.app";
    write_file(
        hostile / "Contents/Info.plist",
        tessel_test::hostile_info_plist("com.x.hostile", GetParam().levels, GetParam().width));
    write_file(hostile / "Contents/Resources/AppIcon.icns", icns_of(1, 2, 3));
    SimAppBundles bundles{root};
    auto apps = listed(installed_apps(home.env(), bundles));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundle, "com.x.alpha");
    EXPECT_FALSE(fs::exists(home.path() / kIconCacheDir / "com.x.hostile.png"));
}

INSTANTIATE_TEST_SUITE_P(InfoPlists, HostileBundles,
                         ::testing::Values(HostileCase{"Nested100000Deep", 100'000, 1},
                                           HostileCase{"Sharing2To22", 22, 2},
                                           HostileCase{"Sharing2To30", 30, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InstalledApps, AnEmptyMachineStillAnswers) {
    SimAppBundles nothing;
    EXPECT_TRUE(installed_apps(Environment{"/home/none"}, nothing).empty());
}

}  // namespace
}  // namespace tessel_lib::system
