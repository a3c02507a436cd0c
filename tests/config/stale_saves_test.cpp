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

TEST(StaleSaves, TheKernelKnowsWhoIsRunning) {
    EXPECT_TRUE(process_alive(::getpid()));
    EXPECT_FALSE(process_alive(0));
    EXPECT_FALSE(process_alive(std::int64_t{1} << 40));
}

}  // namespace
