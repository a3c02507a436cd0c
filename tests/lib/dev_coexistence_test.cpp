// Coexistence with a development build through real advisory locks under a temporary HOME.
#include "lib/dev_coexistence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/file_lock.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib {
namespace {

using tessel_test::can_lock;
using tessel_test::HeldLock;

const std::string kDevLock = "Library/Application Support/com.brindle.tessel.dev/dev-running.lock";
const std::string kProdLock = "Library/Application Support/com.brindle.tessel/prod-active.lock";

TEST(DevRunning, OnlyAHeldLockCounts) {
    tessel_test::TempDir home;
    EXPECT_FALSE(dev_running(home.env()));                      // no folder
    EXPECT_FALSE(dev_running(tessel_platform::Environment{}));  // no HOME
    home.write(kDevLock, "");
    EXPECT_FALSE(dev_running(home.env()));  // a leftover file nobody holds
    HeldLock dev(home.path() / kDevLock);
    ASSERT_TRUE(dev.locked());
    EXPECT_TRUE(dev_running(home.env()));
    dev.release();
    EXPECT_FALSE(dev_running(home.env()));
}

TEST(ProdLock, TakenReleasedAndNotKeptAliveByAChild) {
    tessel_test::TempDir home;
    ProdLock lock(home.env());
    ASSERT_TRUE(lock.acquire());
    EXPECT_TRUE(home.exists(kProdLock));
    EXPECT_FALSE(can_lock(home.path() / kProdLock));

    // A child started while the lock is held (a system tool, the guide program) must not
    // inherit the descriptor, or releasing would not give the lock up.
    // The pipe closes in the child at its exec, so reading it to the end waits for the exec.
    int exec_done[2];
    ASSERT_EQ(::pipe2(exec_done, O_CLOEXEC), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(exec_done[1]);
    char byte;
    while (::read(exec_done[0], &byte, 1) > 0) {
    }
    ::close(exec_done[0]);
    lock.release();
    EXPECT_TRUE(can_lock(home.path() / kProdLock));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    HeldLock other(home.path() / kProdLock);
    EXPECT_FALSE(lock.acquire());
    EXPECT_TRUE(ProdLock(tessel_platform::Environment{}).acquire());  // nothing to coordinate
}

class CoexistenceTest : public testing::Test {
  protected:
    DevCoexistence make(bool is_dev = false) {
        return DevCoexistence(
            home.env(),
            {[this](bool on) { yielded = on; }, [this] { effects.push_back("reset mapping"); },
             [this] { effects.push_back("tray"); }, [this] { effects.push_back("resume"); },
             [this](std::string_view line) { effects.emplace_back(line); },
             [this] {
                 ++pauses;
                 if (on_pause) on_pause();
             }},
            is_dev);
    }
    std::function<void()> on_pause;
    tessel_test::TempDir home;
    std::atomic<bool> yielded{false};
    std::vector<std::string> effects;
    int pauses = 0;
};

TEST_F(CoexistenceTest, StartUpYieldsToARunningDevelopmentBuildWithoutTakingTheLock) {
    HeldLock dev(home.path() / kDevLock);
    auto coexistence = make();
    coexistence.settle_at_start();
    EXPECT_TRUE(yielded);
    EXPECT_THAT(effects, testing::ElementsAre(std::string(kYieldedAtStartLine)));
    EXPECT_FALSE(coexistence.prod_lock().held());
}

TEST_F(CoexistenceTest, StartUpTriesTheLockFiftyTimesThenGoesOnWithoutIt) {
    HeldLock other_release(home.path() / kProdLock);
    auto coexistence = make();
    coexistence.settle_at_start();
    EXPECT_FALSE(yielded);
    EXPECT_EQ(pauses, 50);
    EXPECT_TRUE(effects.empty());
    EXPECT_FALSE(coexistence.prod_lock().held());
}

TEST_F(CoexistenceTest, YieldsWhenTheDevelopmentBuildAppearsAndResumesWhenItLeaves) {
    auto coexistence = make();
    coexistence.settle_at_start();
    ASSERT_TRUE(coexistence.prod_lock().held());

    coexistence.check();
    EXPECT_TRUE(effects.empty());

    HeldLock dev(home.path() / kDevLock);
    coexistence.check();
    EXPECT_TRUE(yielded);
    EXPECT_THAT(effects, testing::ElementsAre("reset mapping", std::string(kYieldedLine), "tray"));
    EXPECT_TRUE(can_lock(home.path() / kProdLock));
    effects.clear();
    coexistence.check();  // still there: nothing new
    EXPECT_TRUE(effects.empty());

    dev.release();
    {
        HeldLock other_release(home.path() / kProdLock);
        coexistence.check();  // gone, but the lock is taken elsewhere: stay yielded
        EXPECT_TRUE(yielded);
        EXPECT_TRUE(effects.empty());
    }
    coexistence.check();
    EXPECT_FALSE(yielded);
    EXPECT_THAT(effects, testing::ElementsAre("resume", std::string(kResumedLine)));
    EXPECT_TRUE(coexistence.prod_lock().held());
}

TEST_F(CoexistenceTest, ADevelopmentBuildHoldsItsLockAndNeverYields) {
    auto dev = make(/*is_dev=*/true);
    dev.settle_at_start();
    EXPECT_TRUE(dev.dev_lock().held());
    EXPECT_TRUE(dev_running(home.env()));  // what a release build sees
    EXPECT_FALSE(dev.prod_lock().held());
    dev.check();  // its own lock is no reason to stand aside
    EXPECT_FALSE(yielded);
    EXPECT_TRUE(effects.empty());

    auto second = make(/*is_dev=*/true);
    second.settle_at_start();  // a second development build runs without the lock
    EXPECT_FALSE(second.dev_lock().held());
    dev.dev_lock().release();
    EXPECT_FALSE(dev_running(home.env()));
}

TEST_F(CoexistenceTest, ADevelopmentBuildStartingDuringAReleaseBuildsProbeStillTakesItsLock) {
    // The release build's probe holds the lock for an instant on every turn of its loop.
    auto probe = std::make_unique<HeldLock>(home.path() / kDevLock);
    ASSERT_TRUE(probe->locked());
    on_pause = [&] { probe->release(); };
    auto dev = make(/*is_dev=*/true);
    dev.settle_at_start();
    EXPECT_TRUE(dev.dev_lock().held());
    EXPECT_TRUE(dev_running(home.env()));
}

}  // namespace
}  // namespace tessel_lib
