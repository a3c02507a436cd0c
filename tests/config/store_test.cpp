// The settings file store, each test with its own temporary HOME and its own store.
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "store_fixture.h"

namespace tessel_test {
namespace {

using tessel_lib::config::Config;
using tessel_lib::config::config_to_pretty_json;
using tessel_lib::config::ConfigStore;
using tessel_platform::Environment;
using testing::HasSubstr;
using testing::StartsWith;

// The counter moves on every read of the file after the first fill, and on nothing else.
TEST_F(StoreTest, ReloadCounterFollowsOutsideChangesOnly) {
    EXPECT_EQ(store_.load_config(), Config{});  // no file: first fill
    EXPECT_EQ(store_.load_config(), Config{});  // none equals none
    EXPECT_EQ(store_.reload_counter(), 0u);

    write_file(file(), R"({"kb": "abc"})");  // another writer creates it
    EXPECT_EQ(store_.load_config().kb, "abc");
    EXPECT_EQ(store_.reload_counter(), 1u);

    ASSERT_TRUE(store_.save_config_file(with_kb("own")).ok());
    EXPECT_EQ(store_.load_config().kb, "own");
    EXPECT_EQ(store_.reload_counter(), 1u);

    // Replaced by a rename with the same size and time: only the inode differs.
    const fs::path replacement = dir() / "other";
    write_file(replacement, config_to_pretty_json(with_kb("xyz")));
    set_mtime(replacement, mtime_of(file()));
    fs::rename(replacement, file());
    EXPECT_EQ(store_.load_config().kb, "xyz");
    EXPECT_EQ(store_.reload_counter(), 2u);

    set_mtime(file(), timespec{1'600'000'000, 5});  // touched, same content
    EXPECT_EQ(store_.load_config().kb, "xyz");
    EXPECT_EQ(store_.reload_counter(), 3u);

    fs::remove(file());
    EXPECT_EQ(store_.load_config().kb, "xyz");  // it may be written again in a moment
    clock_->advance(ConfigStore::kSettleTime);
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.reload_counter(), 4u);
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.reload_counter(), 4u);
    EXPECT_TRUE(notices_.empty());
}

// Same inode, size and time but other bytes: only a store that reads on a hit would see them.
TEST_F(StoreTest, CacheHitReadsNoFile) {
    ASSERT_TRUE(store_.save_config_file(with_kb("aaa")).ok());
    const timespec saved = mtime_of(file());
    std::string text = read_file(file());
    text.replace(text.find("\"aaa\""), 5, "\"bbb\"");
    {
        std::ofstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
        out << text;
    }
    set_mtime(file(), saved);
    EXPECT_EQ(store_.load_config().kb, "aaa");
    EXPECT_EQ(store_.reload_counter(), 0u);
}

TEST_F(StoreTest, UnreadableObjectIsMovedAsideAndDefaultsUsed) {
    write_file(broken(), "an older one");
    write_file(file(), "");
    EXPECT_EQ(store_.load_config(), Config{});
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0],
              "[设置] config.json 读不懂（EOF while parsing a value at line 1 column 1），"
              "改名留底后用默认设置\n");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_file(broken()), "");

    EXPECT_EQ(store_.load_config(), Config{});  // cached until a file exists again
    EXPECT_EQ(store_.reload_counter(), 0u);

    write_file(file(), R"({"paused": null})");
    EXPECT_EQ(store_.load_config(), Config{});  // it may be being written
    EXPECT_EQ(notices_.size(), 1u);
    clock_->advance(ConfigStore::kSettleTime);
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.reload_counter(), 1u);
    ASSERT_EQ(notices_.size(), 2u);
    EXPECT_THAT(notices_[1], HasSubstr("expected a boolean at line 1 column 12"));
    EXPECT_EQ(read_file(broken()), R"({"paused": null})");
}

TEST_F(StoreTest, NoticeGoesToStandardErrorByDefault) {
    ConfigStore store(Environment{home_.path().string()});
    write_file(file(), "{} x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(store.load_config(), Config{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[设置] config.json 读不懂（trailing characters at line 1 column 4），"
              "改名留底后用默认设置\n");
}

TEST_F(StoreTest, FailedRenameLeavesFileAndCacheAsTheyWere) {
    write_file(file() / "occupied", "x");  // a folder that cannot be replaced
    EXPECT_EQ(store_.load_config(), Config{});

    Config paused;
    paused.paused = true;
    const auto saved = store_.save_config_file(paused);
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error(), StartsWith("保存设置失败："));
    EXPECT_THAT(saved.error(), HasSubstr(" (os error "));
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_EQ(read_file(file() / "occupied"), "x");
    EXPECT_FALSE(store_.load_config().paused);
    EXPECT_EQ(store_.reload_counter(), 0u);
}

TEST_F(StoreTest, FailedWriteOfTheTemporaryFileChangesNothing) {
    ASSERT_TRUE(store_.save_config_file(with_kb("kept")).ok());
    fs::create_directories(temporary());
    const auto saved = store_.save_config_file(with_kb("lost"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "保存设置失败：Is a directory (os error 21)");
    EXPECT_EQ(read_file(file()), config_to_pretty_json(with_kb("kept")));
    EXPECT_EQ(store_.load_config().kb, "kept");
}

// A link placed at the temporary file's name is replaced, not written through.
TEST_F(StoreTest, SaveNeverWritesThroughALinkAtTheTemporaryName) {
    const fs::path other = home_.path() / "other";
    write_file(other, "someone else's");
    fs::create_directories(dir());
    fs::create_symlink(other, temporary());
    ASSERT_TRUE(store_.save_config_file(with_kb("own")).ok());
    EXPECT_EQ(read_file(other), "someone else's");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_EQ(read_file(file()), config_to_pretty_json(with_kb("own")));
    EXPECT_EQ(fs::symlink_status(temporary()).type(), fs::file_type::not_found);
}

TEST_F(StoreTest, FolderThatCannotBeCreatedFailsTheSave) {
    write_file(home_.path() / "Library", "a file, not a folder");
    const auto saved = store_.save_config_file(Config{});
    ASSERT_FALSE(saved.ok());
    EXPECT_THAT(saved.error(), StartsWith("保存设置失败："));
}

TEST_F(StoreTest, SavedFileHoldsThePrettyTextWithTheNewFileMode) {
    tessel_test::ScopedUmask mask(022);
    write_file(file(), "{}");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    Config c = with_kb("中文");
    c.extra["kbCal"] = tessel_lib::config::Json::object();
    ASSERT_TRUE(store_.save_config_file(c).ok());
    EXPECT_EQ(read_file(file()), config_to_pretty_json(c));
    EXPECT_EQ(tessel_test::file_mode(file()), 0644u);
    EXPECT_FALSE(fs::exists(temporary()));
}

TEST(ConfigStoreHome, UnsetHomeLoadsDefaultsAndRefusesToSave) {
    ConfigStore store(Environment{});
    EXPECT_EQ(store.load_config(), Config{});
    EXPECT_EQ(store.load_config(), Config{});
    EXPECT_EQ(store.reload_counter(), 0u);
    const auto saved = store.save_config_file(Config{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "找不到用户目录");
    EXPECT_EQ(store.config_path().error(), "找不到用户目录");
    EXPECT_EQ(store.config_dir().error(), "找不到用户目录");
}

TEST(ConfigStoreHome, PathsAreJoinedToHomeAsItIs) {
    const struct {
        const char* home;
        const char* path;
    } cases[] = {
        {"/Users/li", "/Users/li/Library/Application Support/com.brindle.tessel/config.json"},
        {"/Users/li/", "/Users/li/Library/Application Support/com.brindle.tessel/config.json"},
        {"", "Library/Application Support/com.brindle.tessel/config.json"},
    };
    for (const auto& c : cases) {
        ConfigStore store(Environment{c.home});
        EXPECT_EQ(store.config_path()->string(), c.path);
        EXPECT_EQ(store.config_dir()->string(), fs::path(c.path).parent_path().string());
    }
}

// Loads on two threads while saves run on two others: every load sees one whole saved value.
// (A load that falls between a save's rename and its cache refresh reads the new file and
// moves the counter; that is allowed, so the counter is not checked here.)
TEST_F(StoreTest, LoadsAndSavesFromSeveralThreads) {
    ASSERT_TRUE(store_.save_config_file(with_kb("0")).ok());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    auto loader = [&] {
        while (!done) {
            const Config c = store_.load_config();
            if (c.kb.empty() || c.kb != std::to_string(c.seq - 1)) ++torn;
        }
    };
    auto saver = [&](int first) {
        for (int i = first; i < 60; i += 2) {
            Config c = with_kb(std::to_string(i));
            c.seq = static_cast<std::uint64_t>(i) + 1;
            EXPECT_TRUE(store_.save_config_file(c).ok());
        }
    };
    {
        Config c = with_kb("0");
        c.seq = 1;
        ASSERT_TRUE(store_.save_config_file(c).ok());
    }
    std::thread a(loader), b(loader), s1(saver, 0), s2(saver, 1);
    s1.join();
    s2.join();
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(notices_.empty());
    const Config last = store_.load_config();
    EXPECT_TRUE(last.kb == "58" || last.kb == "59") << last.kb;
}

}  // namespace
}  // namespace tessel_test
