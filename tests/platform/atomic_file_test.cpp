#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

using tessel_platform::replace_file;
using tessel_platform::replace_file_atomically;

// Threads of one process replacing one file at once: each write lands whole or is replaced
// whole, none fails, and no temporary file is left.
TEST(ReplaceFile, WritersOfOnePathAtOnceEachReplaceItWhole) {
    tessel_test::TempDir dir;
    const auto path = dir.path() / "state.json";
    constexpr int kWriters = 4, kWrites = 25;
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string text(64 * 1024, static_cast<char>('a' + w));
            for (int i = 0; i < kWrites; ++i)
                if (!replace_file_atomically(path, text)) ++failures[w];
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    const std::string text = dir.read("state.json");
    ASSERT_EQ(text.size(), 64u * 1024);
    EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos) << "two writes mixed";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"state.json"});
}

TEST(ReplaceFile, NamedTemporaryTheNewFilesStatusAndFailures) {
    tessel_test::TempDir dir;
    tessel_test::ScopedUmask mask(022);
    const auto path = dir.path() / "config.json";
    dir.write("config.json", "old");
    struct stat written {};
    tessel_platform::ReplaceOptions options;
    options.temporary_name = "config.json.writing-7";
    options.written = &written;
    EXPECT_EQ(replace_file(path, "new", options), 0);
    EXPECT_EQ(dir.read("config.json"), "new");
    EXPECT_FALSE(dir.exists("config.json.writing-7"));
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(written.st_ino, now.st_ino);
    EXPECT_EQ(now.st_mode & 0777, 0644u);

    EXPECT_EQ(replace_file(dir.path() / "missing" / "x", "y"), ENOENT);
    EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace
