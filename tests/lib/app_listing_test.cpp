// The installed-application listing as the pages get it from the App: a slow listing holds up
// none of the cheat sheet's commands, a call made while it runs is answered by the next one,
// its names are cut as menu titles are, and every icon path an answer names is a file the page
// can read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "app_fixture.h"
#include "tests/lib/capturing_responder.h"
#include "tests/support/binary_plist.h"
#include "tests/system/bundle_tree.h"

namespace tessel_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::CapturingResponder;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

std::shared_ptr<CapturingResponder> ask(test::AppFixture& fixture, std::string_view command) {
    auto responder = std::make_shared<CapturingResponder>();
    EXPECT_TRUE(fixture.app->dispatcher().invoke_handler(command, json::object(), responder));
    return responder;
}

// The simulated bundles under `root`, whose /Applications folder, once listed, is not handed
// back until the test lets it go: a listing that lasts as long as the test wants, as one over
// costly Info.plists does, and that has already read the folder a later bundle lands in.
class HeldBundles final : public tessel_platform::AppBundles {
  public:
    explicit HeldBundles(fs::path root) : bundles_(std::move(root)) {}

    tessel_platform::Result<std::vector<tessel_platform::FolderEntry>> list_folder(
        const std::string& path) override {
        auto listed = bundles_.list_folder(path);
        if (path != "/Applications") return listed;
        std::unique_lock lock(mutex_);
        ++listings_;
        most_at_once_ = std::max(most_at_once_, ++running_);
        changed_.wait(lock, [&] { return let_go_; });
        --running_;
        return listed;
    }
    std::unique_ptr<tessel_platform::AppBundle> open_bundle(const std::string& path) override {
        return bundles_.open_bundle(path);
    }

    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    // The listings begun so far.
    int listings() {
        std::lock_guard lock(mutex_);
        return listings_;
    }
    int most_at_once() {
        std::lock_guard lock(mutex_);
        return most_at_once_;
    }

  private:
    tessel_platform::sim::SimAppBundles bundles_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool let_go_ = false;
    int listings_ = 0;
    int running_ = 0;
    int most_at_once_ = 0;
};

TEST(AppListing, CheatCommandsAnswerWhileListingsRunAndCallsDuringOneShareTheNext) {
    tessel_test::TempDir disk;
    system::test::make_bundle(disk.path(), "/Applications/Alpha.app",
                              {"com.x.alpha", {}, false, {}});
    HeldBundles bundles{disk.path()};
    test::AppFixture fixture({}, false, &bundles);
    // Declared after the App, so that a failed check lets the listings end before the App
    // waits for them on its way out.
    struct LetGoAtEnd {
        HeldBundles& bundles;
        ~LetGoAtEnd() { bundles.let_go(); }
    } let_go_at_end{bundles};

    auto first = ask(fixture, "list_apps");
    ASSERT_TRUE(tessel_test::eventually([&] { return bundles.listings() > 0; }));
    // A bundle lands after the running listing read its folder; the settings page then loads
    // twice.
    system::test::make_bundle(disk.path(), "/Applications/Beta.app", {"com.x.beta", {}, false, {}});
    auto second = ask(fixture, "list_apps");
    auto third = ask(fixture, "list_apps");
    for (std::string_view command : {"cheat_system", "cheat_apps", "cheat_system"}) {
        auto cheat = ask(fixture, command);
        ASSERT_TRUE(cheat->answered_soon()) << command;
        EXPECT_TRUE(cheat->wait().ok) << command;
    }
    EXPECT_FALSE(first->answered());
    EXPECT_FALSE(second->answered());

    bundles.let_go();
    const std::string before = first->wait().text;
    EXPECT_THAT(before, HasSubstr(R"("bundle":"com.x.alpha")"));
    EXPECT_THAT(before, Not(HasSubstr("com.x.beta")));
    // Asked after the bundle landed, answered by one more listing that has it.
    const std::string after = second->wait().text;
    EXPECT_THAT(after, HasSubstr(R"("bundle":"com.x.beta")"));
    EXPECT_EQ(third->wait().text, after);
    EXPECT_EQ(bundles.listings(), 2);
    EXPECT_EQ(bundles.most_at_once(), 1);
    EXPECT_EQ(first->answers() + second->answers() + third->answers(), 3);
}

TEST(AppListing, AFailedListingAnswersEveryCallerEmptyAndLogsWhy) {
    struct BrokenDisk final : tessel_platform::AppBundles {
        tessel_platform::Result<std::vector<tessel_platform::FolderEntry>> list_folder(
            const std::string&) override {
            throw std::runtime_error("disk gone");
        }
        std::unique_ptr<tessel_platform::AppBundle> open_bundle(const std::string&) override {
            return nullptr;
        }
    } bundles;
    test::AppFixture fixture({}, false, &bundles);
    fixture.app->log().keep_lines(true);
    auto first = ask(fixture, "list_apps");
    auto second = ask(fixture, "list_apps");
    EXPECT_EQ(first->wait().text, "[]");
    EXPECT_EQ(second->wait().text, "[]");
    EXPECT_THAT(fixture.app->log().lines(),
                Contains(HasSubstr("[命令] list_apps 出错，回答空列表：disk gone")));
}

// An Info.plist that names `id` byte for byte, whatever the bytes.
std::string info_plist_naming(const std::string& id, const std::string& name) {
    tessel_test::BinaryPlist plist;
    auto id_key = plist.text("CFBundleIdentifier");
    auto id_value = plist.text(id);
    auto name_key = plist.text("CFBundleName");
    auto name_value = plist.text(name);
    return plist.bytes(plist.dict({{id_key, id_value}, {name_key, name_value}}));
}

class AppListingOnDisk : public testing::Test, protected test::AppFixture {
  protected:
    using Outcome = test::Outcome;

    void SetUp() override {
        system::test::install_generic_icon(disk.path());
        machine.app_bundles.set_root(disk.path());
    }
    void bundle(const std::string& path, const system::test::BundleSpec& spec) {
        system::test::make_bundle(disk.path(), path, spec);
    }
    json answer(std::string_view command) {
        Outcome outcome = ask(*this, command)->wait();
        EXPECT_TRUE(outcome.ok) << outcome.text;
        return json::parse(outcome.text);
    }

    tessel_test::TempDir disk;
};

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST_F(AppListingOnDisk, NamesAreCutAtACharacterAsMenuTitlesAre) {
    struct Case {
        std::string file, name, shown;
    } cases[] = {
        // 3-byte characters: 340 of them and "…" make 1,023 bytes; a 341st would pass 1,024.
        {"Long", repeated("名", 100'000), repeated("名", 340) + "…"},
        {"Edge", repeated("a", 1024), repeated("a", 1024)},
        {"Over", repeated("a", 1025), repeated("a", 1021) + "…"},
        {"Short", "备忘录", "备忘录"},
    };
    std::int32_t pid = 40;
    for (const Case& c : cases) {
        const std::string path = "/Applications/" + c.file + ".app";
        bundle(path, {"com.x." + c.file, {}, false, c.name});
        // Running, the workspace names it the same: the cheat page's list cuts it alike.
        machine.workspace.add_running({"com.x." + c.file, c.name, path, ++pid, 0});
    }
    for (const json& apps : {answer("list_apps"), answer("cheat_apps")["apps"]}) {
        std::map<std::string, std::string> shown;
        for (const json& app : apps)
            shown[app["bundle"]] = app["name"];
        for (const Case& c : cases) {
            const std::string& name = shown["com.x." + c.file];
            EXPECT_TRUE(name == c.shown) << c.file << " is shown with " << name.size() << " bytes";
        }
    }
}

TEST_F(AppListingOnDisk, EveryIconPathAnsweredIsAFileEvenForAnIdentifierThatIsNotUtf8) {
    const std::string icon = system::test::icns_of(10, 200, 10);
    const std::string odd_id = "com.x.\xff\xfe-odd";
    bundle("/Applications/Plain.app", {"com.x.plain", icon, false, {}});
    bundle("/Applications/Slash.app", {"com.x/slash", icon, false, {}});
    system::test::write_file(disk.path() / "Applications/Odd.app/Contents/Info.plist",
                             info_plist_naming(odd_id, "Odd"));
    machine.workspace.add_running({"com.x.plain", "Plain", "/Applications/Plain.app", 41, 0});
    machine.workspace.add_running({odd_id, "Odd", "/Applications/Odd.app", 42, 0});

    std::map<std::string, std::string> icons;
    for (const json& apps : {answer("list_apps"), answer("cheat_apps")["apps"]})
        for (const json& app : apps) {
            const std::string path = app["icon"];
            EXPECT_TRUE(path.empty() || fs::is_regular_file(path)) << app.dump();
            icons[app["bundle"]] = path;
        }
    EXPECT_EQ(icons.size(), 3u);  // the Finder has no bundle on this disk
    EXPECT_FALSE(icons["com.x.plain"].empty());
    EXPECT_FALSE(icons["com.x/slash"].empty());
    // Its bytes cannot be named in the answer's text: it has no icon rather than one the page
    // cannot find.
    EXPECT_EQ(icons["com.x.\xEF\xBF\xBD\xEF\xBF\xBD-odd"], "");
}

}  // namespace
}  // namespace tessel_lib
