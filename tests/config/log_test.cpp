/*
 * Runs a Log against a temporary home folder and a virtual clock, then checks the log file, the
 * echo and the lines kept in memory. The fixture creates the logs folder and collects echoed
 * messages in a vector; tests about a missing home or a memory-only log build their own objects.
 * The clock moves only when a test advances it, so file contents can be compared exactly, time
 * included.
 */
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/log.h"
#include "platform/sim/virtual_clock.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tessel_lib::engine::Log;
using tessel_platform::Environment;
using tessel_platform::VirtualClock;
using tessel_test::read_file;
using tessel_test::write_file;

class LogTest : public testing::Test {
  protected:
    // The folder has to exist beforehand, since the log does not create it;
    // WithoutTheLogsFolderOnlyTheEchoIsWritten relies on that.
    LogTest() { fs::create_directories(logs()); }
    fs::path logs() const { return home_.path() / "Library/Logs"; }
    fs::path file() const { return logs() / "Keyloft.log"; }
    // The echo captures the fixture, so the log must not outlive it. It appends to a plain vector
    // without a lock, so it suits tests that log from one thread.
    Log make_log() {
        return Log(Environment{home_.path().string()}, clock_,
                   [this](std::string_view m) { echoed_.emplace_back(m); });
    }

    tessel_test::TempDir home_;
    // In milliseconds, one short of the next full second: the first line shows 1700000000, and
    // advancing by 1 ms shows 1700000001. This proves that the time is cut down to seconds, not
    // rounded.
    std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>(1'700'000'000'999);
    std::vector<std::string> echoed_;
};

TEST_F(LogTest, LinesCarryTheUnixSecondsAndTheMessageGoesToTheEcho) {
    const Log log = make_log();
    log.write_log("[设置] 已应用");
    clock_->advance(std::chrono::milliseconds(1));
    log.write_log("[被拦] 两行\n第二行");
    EXPECT_EQ(read_file(file()), "1700000000 [设置] 已应用\n1700000001 [被拦] 两行\n第二行\n");
    EXPECT_THAT(echoed_, testing::ElementsAre("[设置] 已应用", "[被拦] 两行\n第二行"));
}

TEST_F(LogTest, EchoGoesToStandardErrorByDefault) {
    const Log log(Environment{home_.path().string()}, clock_);
    testing::internal::CaptureStderr();
    log.write_log("[开发版] 让位");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[开发版] 让位\n");
}

// Larger than 1,000,000 bytes: deleted, and the new line starts a fresh file.
TEST_F(LogTest, RollsOverOnlyAboveTheLimit) {
    const struct {
        std::size_t size;
        bool kept;
    } cases[] = {{1'000'000, true}, {1'000'001, false}};
    for (const auto& c : cases) {
        write_file(file(), std::string(c.size, 'x'));
        // The size is judged before the new line is added: a file of 1,000,000 bytes is kept and
        // grows to 1,000,016, while one byte more leaves only the 16 bytes of the new line.
        make_log().write_log("next");
        const std::string text = read_file(file());
        EXPECT_EQ(text.size(), (c.kept ? c.size : 0) + std::string("1700000000 next\n").size())
            << c.size;
        EXPECT_TRUE(text.ends_with("1700000000 next\n"));
    }
}

TEST_F(LogTest, NewFileIsReadableByItsOwnerOnly) {
    // With no umask the mode seen is the one the log asked for; a strict umask could hide a wider
    // one.
    tessel_test::ScopedUmask mask(0);
    make_log().write_log("x");
    EXPECT_EQ(tessel_test::file_mode(file()), 0600u);
}

TEST_F(LogTest, WithoutTheLogsFolderOnlyTheEchoIsWritten) {
    fs::remove_all(logs());
    make_log().write_log("lost line");
    EXPECT_FALSE(fs::exists(logs()));
    EXPECT_THAT(echoed_, testing::ElementsAre("lost line"));
}

TEST(LogWithoutHome, WritesNothingAnywhereButKeepsLinesWhenAsked) {
    auto clock = std::make_shared<VirtualClock>();
    bool echoed = false;
    Log log(Environment{}, clock, [&](std::string_view) { echoed = true; });
    log.write_log("dropped");
    // Without a home even the echo given to the log stays silent. "dropped" is also missing from
    // the kept lines below, because keeping starts only with keep_lines(true).
    EXPECT_FALSE(echoed);
    EXPECT_FALSE(log.log_path().has_value());
    log.keep_lines(true);
    log.write_log("kept");
    EXPECT_THAT(log.lines(), testing::ElementsAre("kept"));

    // The in-memory log keeps lines without being asked to and does not echo to standard error.
    auto memory = Log::in_memory(clock);
    testing::internal::CaptureStderr();
    memory->write_log("[设置] a");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(memory->lines(), testing::ElementsAre("[设置] a"));
}

// One write per line: lines of different threads never mix.
TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    // The echo does nothing here because the fixture's vector must not be written from several
    // threads.
    const Log log(Environment{home_.path().string()}, clock_, [](std::string_view) {});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.write_log(fmt::format("[t{}] {:0>40}", t, i));
        });
    }
    // The file may be read only after every writer has ended.
    for (auto& th : threads)
        th.join();
    std::istringstream in(read_file(file()));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // The fixed width of 40 digits makes a torn or merged line fail the pattern; 4 threads
        // with 200 lines each give the 800 counted below.
        EXPECT_THAT(line, testing::MatchesRegex("1700000000 \\[t[0-3]\\] [0-9]{40}"));
    }
    EXPECT_EQ(count, 800);
}

}  // namespace
