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

// Whatever is found at the temporary file's name is replaced, never written through: a file
// another name leads to keeps its bytes (or is not created), and the new file is a regular file
// of its own with the mode of a new file.
TEST(ReplaceFile, NamedTemporaryIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        void (*place)(const fs::path& at, const fs::path& other);
        const char* other;  // what the other file holds afterwards; null: not there
    } cases[] = {
        {"symbolic link",
         [](const fs::path& at, const fs::path& other) { fs::create_symlink(other, at); },
         "someone else's"},
        {"dangling link",
         [](const fs::path& at, const fs::path& other) {
             fs::remove(other);
             fs::create_symlink(other, at);
         },
         nullptr},
        {"hard link",
         [](const fs::path& at, const fs::path& other) { fs::create_hard_link(other, at); },
         "someone else's"},
        {"left by a failed save",
         [](const fs::path& at, const fs::path&) { tessel_test::write_file(at, "half a sav"); },
         "someone else's"},
    };
    tessel_test::ScopedUmask mask(022);
    for (const auto& c : cases) {
        tessel_test::TempDir dir;
        const auto path = dir.path() / "config.json";
        dir.write("config.json", "old");
        dir.write("other", "someone else's");
        c.place(dir.path() / "config.json.writing-7", dir.path() / "other");
        tessel_platform::ReplaceOptions options;
        options.temporary_name = "config.json.writing-7";
        EXPECT_EQ(replace_file(path, "new", options), 0) << c.name;

        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_nlink, 1u) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name;
        EXPECT_EQ(dir.read("config.json"), "new") << c.name;
        if (c.other) {
            EXPECT_EQ(dir.read("other"), c.other) << c.name;
        } else {
            EXPECT_FALSE(dir.exists("other")) << c.name;
        }
        EXPECT_EQ(fs::symlink_status(dir.path() / "config.json.writing-7").type(),
                  fs::file_type::not_found)
            << c.name;
    }
}

// Scripted write(2) results: a count, or -errno. Past the script every write fails, so a loop
// that would never end stops all the same and its calls show it.
TEST(WriteAll, GoesOnAfterInterruptionsAndPartsAndStopsWhereNothingIsWritten) {
    const struct {
        const char* name;
        std::vector<ssize_t> results;
        bool written;
        int error;  // errno after a failure
        std::size_t calls;
    } cases[] = {
        {"whole", {6}, true, 0, 1},
        {"in parts", {2, 1, 3}, true, 0, 3},
        {"interrupted", {-EINTR, -EINTR, 6}, true, 0, 3},
        {"failed", {2, -ENOSPC}, false, ENOSPC, 2},
        {"nothing taken", {2, 0}, false, EIO, 2},
    };
    for (const auto& c : cases) {
        std::size_t calls = 0;
        std::string seen;
        auto write_some = [&](std::string_view rest) -> ssize_t {
            if (calls >= c.results.size() || calls > 16) {
                ++calls;
                errno = EBADF;
                return -1;
            }
            const ssize_t result = c.results[calls++];
            if (result < 0) {
                errno = static_cast<int>(-result);
                return -1;
            }
            seen += rest.substr(0, static_cast<std::size_t>(result));
            return result;
        };
        errno = 0;
        EXPECT_EQ(tessel_platform::write_all("abcdef", write_some), c.written) << c.name;
        const int error = errno;
        EXPECT_EQ(calls, c.calls) << c.name;
        if (c.written) {
            EXPECT_EQ(seen, "abcdef") << c.name;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

}  // namespace
