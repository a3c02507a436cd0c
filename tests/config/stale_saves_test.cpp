// Temporary save files of killed processes are removed at start; nothing else is.
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/stale_saves.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tessel_lib::config;

TEST(StaleSaves, OnlyTheFilesOfGoneWritersGo) {
    tessel_test::TempDir dir;
    for (const char* name : {"config.json.writing-100", "config.json.writing-200", "config.json",
                             "config.json.broken", "config.json.writing-", "config.json.writing-1x",
                             "config.json.writing--5", "config.json.writing-300"})
        dir.write(name, "{}");
    std::filesystem::create_directory(dir.path() / "config.json.writing-400");
    auto alive = [](std::int64_t pid) { return pid == 200; };
    EXPECT_EQ(remove_stale_saves(dir.path(), alive), 2u);
    for (const char* kept :
         {"config.json.writing-200", "config.json", "config.json.broken", "config.json.writing-",
          "config.json.writing-1x", "config.json.writing--5", "config.json.writing-400"})
        EXPECT_TRUE(dir.exists(kept)) << kept;
    EXPECT_FALSE(dir.exists("config.json.writing-100"));
    EXPECT_FALSE(dir.exists("config.json.writing-300"));
    EXPECT_EQ(remove_stale_saves(dir.path() / "missing", alive), 0u);
}

// A broken file that a killed process was moving aside, left at config.json.judging-<pid>, is
// no user's file to lose: where config.json is gone it goes back there, to be judged again at
// the next load; where config.json is the same file it was put back, and only the name goes;
// where another file took config.json meanwhile, it ends as config.json.broken, replacing an
// older one. A running process's file stays.
TEST(StaleSaves, AFileLeftOnItsWayAsideIsNeverLost) {
    auto alive = [](std::int64_t pid) { return pid == 200; };
    {
        tessel_test::TempDir dir;
        dir.write("config.json.judging-100", "{ broken");
        dir.write("config.json.judging-200", "a running mover's");
        EXPECT_EQ(remove_stale_saves(dir.path(), alive), 1u);
        EXPECT_EQ(dir.read("config.json"), "{ broken");
        EXPECT_FALSE(dir.exists("config.json.judging-100"));
        EXPECT_EQ(dir.read("config.json.judging-200"), "a running mover's");
    }
    {
        tessel_test::TempDir dir;
        dir.write("config.json", "{ broken");
        std::filesystem::create_hard_link(dir.path() / "config.json",
                                          dir.path() / "config.json.judging-100");
        EXPECT_EQ(remove_stale_saves(dir.path(), alive), 1u);
        EXPECT_EQ(dir.read("config.json"), "{ broken");
        EXPECT_FALSE(dir.exists("config.json.judging-100"));
        EXPECT_FALSE(dir.exists("config.json.broken"));
    }
    {
        tessel_test::TempDir dir;
        dir.write("config.json", R"({"kb": "newer"})");
        dir.write("config.json.broken", "an older one");
        dir.write("config.json.judging-100", "{ broken");
        EXPECT_EQ(remove_stale_saves(dir.path(), alive), 1u);
        EXPECT_EQ(dir.read("config.json"), R"({"kb": "newer"})");
        EXPECT_EQ(dir.read("config.json.broken"), "{ broken");
        EXPECT_FALSE(dir.exists("config.json.judging-100"));
    }
}

TEST(StaleSaves, TheKernelKnowsWhoIsRunning) {
    EXPECT_TRUE(process_alive(::getpid()));
    EXPECT_FALSE(process_alive(0));
    EXPECT_FALSE(process_alive(std::int64_t{1} << 40));
}

}  // namespace
