// What a load makes of a version of config.json that cannot be taken as it stands: one being
// written, one gone, one that cannot be read for a while, one that is no regular file or is far
// too large, and one replaced while it is moved aside.
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

#include <gmock/gmock.h>

#include "platform/file_text.h"
#include "store_fixture.h"
#include "tests/support/eventually.h"

namespace tessel_test {
namespace {

using tessel_lib::config::MoveStep;
using testing::ElementsAre;

// Runs `work` on a thread of its own and gives its result. One still running after kPatience
// fails the test; `let_go` then ends what it waits on, so that a fault fails the test rather
// than hanging it.
template <typename Work>
auto returns_promptly(Work work, const std::function<void()>& let_go = {}) {
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(kPatience) == std::future_status::timeout) {
        ADD_FAILURE() << "still waiting after " << kPatience.count() << " s";
        if (let_go) let_go();
    }
    return running.get();
}

// While it lives, this thread is refused the files whose mode does not let it read them, as a
// user who owns the folder is, also when the tests run as root: it sets aside the capabilities
// that override file modes (on Linux they belong to each thread).
class FileModesHold {
  public:
    FileModesHold() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct held[2] = {saved_[0], saved_[1]};
        for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            held[cap / 32].effective &= ~(1u << (cap % 32));
        ::syscall(SYS_capset, &header_, held);
    }
    ~FileModesHold() { ::syscall(SYS_capset, &header_, saved_); }
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

constexpr auto kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, kPatience, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket's file stays
}

void make_file_over_the_bound(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, tessel_platform::kMaxSmallFileBytes + 1), 0);  // sparse
    ::close(fd);
}

// Another program writes config.json in two pieces with a pause: the half file is neither
// applied nor moved aside, the settings in force stay, and the counter moves once, when the
// whole file is read.
TEST_F(StoreTest, HalfWrittenFileKeepsTheSettingsInForceUntilItIsWhole) {
    write_file(file(), config_to_pretty_json(with_kb("old")));
    EXPECT_EQ(store_.load_config().kb, "old");

    const std::string whole = config_to_pretty_json(with_kb("new"));
    write_file(file(), whole.substr(0, whole.size() / 2));
    for (milliseconds waited = 0ms; waited < ConfigStore::kSettleTime; waited += 300ms) {
        EXPECT_EQ(store_.load_config().kb, "old") << waited.count();
        clock_->advance(300ms);
    }
    EXPECT_EQ(store_.reload_counter(), 0u);
    std::ofstream(file(), std::ios::binary | std::ios::app) << whole.substr(whole.size() / 2);
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.reload_counter(), 1u);
    EXPECT_TRUE(notices_.empty());
    EXPECT_FALSE(fs::exists(broken()));
    EXPECT_EQ(read_file(file()), whole);
}

// A version that is no settings object is moved aside once its stamp has stayed for the settle
// time on the program's own clock, whatever time its writer gave the file; the first load, with
// no settings in force to keep, moves it at once.
TEST_F(StoreTest, AVersionThatIsNoSettingsObjectIsMovedAsideOnceItHasSettled) {
    const struct {
        const char* name;
        bool in_force;           // settings were loaded before
        milliseconds file_time;  // from the wall clock
    } cases[] = {
        {"first load", false, 0ms},
        {"its time now", true, 0ms},
        {"its time long ago", true, -24h},
        {"its time ahead of the clock", true, 1h},
    };
    const std::string text = R"({"kb": )";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(broken());
        notices_.clear();
        ConfigStore store = store_with_clock();
        if (c.in_force) {
            replace(with_kb("kept"));
            EXPECT_EQ(store.load_config().kb, "kept");
        }
        write_file(file(), text);
        changed_at(file(), c.file_time);
        if (c.in_force) {
            for (milliseconds wait : {0ms, ConfigStore::kSettleTime - 1ms}) {
                clock_->advance(wait);
                EXPECT_EQ(store.load_config().kb, "kept");
            }
            EXPECT_EQ(read_file(file()), text);
            EXPECT_FALSE(fs::exists(broken()));
            EXPECT_TRUE(notices_.empty());
            EXPECT_EQ(store.reload_counter(), 0u);
            clock_->advance(1ms);
        }
        EXPECT_EQ(store.load_config(), Config{});
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_EQ(read_file(broken()), text);
        EXPECT_EQ(notices_.size(), 1u);
        EXPECT_EQ(store.reload_counter(), c.in_force ? 1u : 0u);
    }
}

// A held-back version is read again only when its stamp changes or the settle time has passed:
// bytes changed under the same stamp show when they are first read.
TEST_F(StoreTest, AHeldBackVersionIsNotReadAgainWhileItStaysAsItIs) {
    replace(with_kb("old"));
    EXPECT_EQ(store_.load_config().kb, "old");
    const std::string whole = R"({"kb": "new"})";
    std::string cut = whole;
    cut.back() = ' ';
    write_file(file(), cut);
    const timespec written = mtime_of(file());
    EXPECT_EQ(store_.load_config().kb, "old");
    std::ofstream(file(), std::ios::binary | std::ios::in | std::ios::out) << whole;
    set_mtime(file(), written);  // size, inode and time as they were

    for (milliseconds waited = 0ms; waited < ConfigStore::kSettleTime; waited += 300ms) {
        EXPECT_EQ(store_.load_config().kb, "old") << waited.count();
        clock_->advance(300ms);
    }
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.reload_counter(), 1u);
    EXPECT_FALSE(fs::exists(broken()));
    EXPECT_TRUE(notices_.empty());
}

// A file deleted and written again a moment later: the settings in force stay in the gap and
// the new file is applied once. A file deleted for good gives the defaults once it has been
// gone for the settle time.
TEST_F(StoreTest, AMissingFileKeepsTheSettingsInForceForTheSettleTime) {
    replace(with_kb("old"));
    EXPECT_EQ(store_.load_config().kb, "old");

    fs::remove(file());
    EXPECT_EQ(store_.load_config().kb, "old");
    clock_->advance(500ms);
    EXPECT_EQ(store_.load_config().kb, "old");
    replace(with_kb("new"));
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.reload_counter(), 1u);

    fs::remove(file());
    EXPECT_EQ(store_.load_config().kb, "new");
    clock_->advance(ConfigStore::kSettleTime - 1ms);
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.reload_counter(), 1u);
    clock_->advance(1ms);
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.reload_counter(), 2u);
    EXPECT_TRUE(notices_.empty());
}

// A good file put in place with mode 000 and made readable a second later: the read that failed
// is not taken for that version's content. The settings in force stay meanwhile, or, at the
// first load, the defaults are in force at once; either way the file's settings come in force
// within the settle time, though a change of mode leaves the stamp as it was.
TEST_F(StoreTest, AFileThatCouldNotBeReadForAMomentIsReadAgain) {
    FileModesHold modes;
    for (bool in_force : {false, true}) {
        SCOPED_TRACE(in_force ? "settings in force" : "first load");
        ConfigStore store = store_with_clock();
        if (in_force) {
            replace(with_kb("old"));
            EXPECT_EQ(store.load_config().kb, "old");
        }
        replace(with_kb("new"));
        fs::permissions(file(), fs::perms::none);
        const std::string before = in_force ? "old" : "";
        EXPECT_EQ(store.load_config().kb, before);
        clock_->advance(1s);
        fs::permissions(file(), kReadable);
        EXPECT_EQ(store.load_config().kb, before);
        clock_->advance(ConfigStore::kSettleTime - 1s);
        EXPECT_EQ(store.load_config().kb, "new");
        EXPECT_EQ(store.reload_counter(), 1u);
        EXPECT_TRUE(fs::exists(file()));
        EXPECT_TRUE(notices_.empty());
    }
}

// A file that stays unreadable gives the defaults once, after the settle time, and is tried
// again every settle time without moving the counter, until it can be read.
TEST_F(StoreTest, AFileThatStaysUnreadableGivesTheDefaultsOnceAndIsTriedAgain) {
    FileModesHold modes;
    replace(with_kb("old"));
    EXPECT_EQ(store_.load_config().kb, "old");
    replace(with_kb("new"));
    fs::permissions(file(), fs::perms::none);
    EXPECT_EQ(store_.load_config().kb, "old");
    clock_->advance(ConfigStore::kSettleTime);
    EXPECT_EQ(store_.load_config(), Config{});
    EXPECT_EQ(store_.reload_counter(), 1u);
    for (int tries = 0; tries < 3; ++tries) {
        clock_->advance(ConfigStore::kSettleTime);
        EXPECT_EQ(store_.load_config(), Config{});
    }
    EXPECT_EQ(store_.reload_counter(), 1u);

    fs::permissions(file(), kReadable);
    clock_->advance(ConfigStore::kSettleTime);
    EXPECT_EQ(store_.load_config().kb, "new");
    EXPECT_EQ(store_.reload_counter(), 2u);
    EXPECT_TRUE(notices_.empty());
}

// What cannot be a settings file is judged at once, without waiting on it and without holding
// more than the bound: a pipe with no writer, a socket, an endless device and a folder are no
// regular file (left in place), a file over the bound is no settings object (moved aside); a
// notice says which. With settings in force, each waits the settle time as any version that
// cannot be taken does.
TEST_F(StoreTest, WhatCannotBeASettingsFileIsJudgedWithoutWaitingOnIt) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        bool moved;
    } cases[] = {
        {"a pipe with no writer",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"a socket", make_socket, false},
        {"a link to an endless device",
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"a file over the bound", make_file_over_the_bound, true},
    };
    for (bool in_force : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (in_force ? ", settings in force" : ", first load"));
            fs::remove_all(dir());
            fs::create_directories(dir());
            notices_.clear();
            ConfigStore store = store_with_clock();
            if (in_force) {
                replace(with_kb("kept"));
                EXPECT_EQ(store.load_config().kb, "kept");
                fs::remove(file());
            }
            c.make(file());
            const auto load = [&] {
                return returns_promptly(
                    [&] { return store.load_config(); },
                    [&] { ::close(::open(file().c_str(), O_WRONLY | O_NONBLOCK)); });
            };
            if (in_force) {
                EXPECT_EQ(load().kb, "kept");
                clock_->advance(ConfigStore::kSettleTime);
            }
            EXPECT_EQ(load(), Config{});
            EXPECT_EQ(store.reload_counter(), in_force ? 1u : 0u);
            EXPECT_EQ(fs::exists(fs::symlink_status(file())), !c.moved);
            EXPECT_EQ(fs::exists(broken()), c.moved);
            EXPECT_THAT(notices_,
                        ElementsAre(c.moved ? "[设置] config.json 读不懂（larger than 33554432 "
                                              "bytes），改名留底后用默认设置\n"
                                            : "[设置] config.json 读不了（not a regular file），"
                                              "用默认设置\n"));
        }
    }
}

// Another program renames a good file over a broken one while the broken one is being moved
// aside (a seam swaps it in at each step of the move): the good file stays in place and is read
// by the next load; nothing is moved and no notice written.
TEST_F(StoreTest, AGoodFileRenamedOverABrokenOneIsNeverMovedAside) {
    const struct {
        const char* name;
        bool in_force;
        MoveStep step;
    } cases[] = {
        {"after the judgement", true, MoveStep::judged},
        {"after the check", true, MoveStep::checked},
        {"after the check, first load", false, MoveStep::checked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        notices_.clear();
        ConfigStore store = store_with_clock([&](MoveStep step) {
            if (step == c.step) replace(with_kb("good"));
        });
        if (c.in_force) {
            replace(with_kb("kept"));
            EXPECT_EQ(store.load_config().kb, "kept");
        }
        write_file(file(), "{");
        if (c.in_force) {
            EXPECT_EQ(store.load_config().kb, "kept");
            clock_->advance(ConfigStore::kSettleTime);
        }
        EXPECT_EQ(store.load_config().kb, c.in_force ? "kept" : "");
        EXPECT_EQ(store.load_config().kb, "good");
        EXPECT_EQ(store.reload_counter(), 1u);
        EXPECT_EQ(read_file(file()), config_to_pretty_json(with_kb("good")));
        EXPECT_FALSE(fs::exists(broken()));
        EXPECT_TRUE(notices_.empty());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
    }
}

// A short absence of the file in force (renamed away and back, or its folder closed for a
// moment) is forgotten once the path holds that file again: a later deletion, with the file
// written again half a second after, keeps the settings in force in the gap as any deletion does.
TEST_F(StoreTest, AShortAbsenceIsForgottenOnceTheFileInForceIsBack) {
    FileModesHold modes;
    const struct {
        const char* name;
        void (*away)(const fs::path& dir);
        void (*back)(const fs::path& dir);
    } cases[] = {
        {"renamed away and back",
         [](const fs::path& d) { fs::rename(d / "config.json", d / "away"); },
         [](const fs::path& d) { fs::rename(d / "away", d / "config.json"); }},
        {"its folder closed for a moment",
         [](const fs::path& d) { fs::permissions(d, fs::perms::none); },
         [](const fs::path& d) { fs::permissions(d, fs::perms::owner_all); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigStore store = store_with_clock();
        replace(with_kb("old"));
        EXPECT_EQ(store.load_config().kb, "old");
        c.away(dir());
        EXPECT_EQ(store.load_config().kb, "old");
        clock_->advance(700ms);
        EXPECT_EQ(store.load_config().kb, "old");
        c.back(dir());
        EXPECT_EQ(store.load_config().kb, "old");
        clock_->advance(10s);
        EXPECT_EQ(store.load_config().kb, "old");

        fs::remove(file());
        EXPECT_EQ(store.load_config().kb, "old");
        clock_->advance(500ms);
        EXPECT_EQ(store.load_config().kb, "old");
        replace(with_kb("new"));
        EXPECT_EQ(store.load_config().kb, "new");
        EXPECT_EQ(store.reload_counter(), 1u);
        EXPECT_TRUE(notices_.empty());
    }
}

// Good settings written in place over a broken file (the same file, truncated and written)
// while the broken one is moved aside, at each step of the move: they are never sent aside,
// even when they keep the broken file's size and time, or replace a file judged by its size.
TEST_F(StoreTest, AGoodFileWrittenInPlaceOverABrokenOneIsNeverMovedAside) {
    const std::string good = R"({"kb":"good"} )";
    const struct {
        const char* name;
        bool in_force;
        MoveStep step;
        bool same_stamp;  // the good text has the broken one's size, and its time is set back
        bool over_the_bound;
    } cases[] = {
        {"after the judgement", true, MoveStep::judged, false, false},
        {"after the check", true, MoveStep::checked, false, false},
        {"after the check, first load", false, MoveStep::checked, false, false},
        {"after the check, same size and time", true, MoveStep::checked, true, false},
        {"after the check, over the bound", true, MoveStep::checked, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        notices_.clear();
        timespec judged_time{};
        ConfigStore store = store_with_clock([&](MoveStep step) {
            if (step != c.step) return;
            std::ofstream(file(), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
                << good;
            if (c.same_stamp) set_mtime(file(), judged_time);
        });
        if (c.in_force) {
            replace(with_kb("kept"));
            EXPECT_EQ(store.load_config().kb, "kept");
        }
        std::string broken_text = good;
        broken_text.back() = 'x';  // trailing characters
        write_file(file(), broken_text);
        if (c.over_the_bound) make_file_over_the_bound(file());
        judged_time = mtime_of(file());
        if (c.in_force) {
            EXPECT_EQ(store.load_config().kb, "kept");
            clock_->advance(ConfigStore::kSettleTime);
        }
        EXPECT_EQ(store.load_config().kb, c.in_force ? "kept" : "");
        EXPECT_EQ(store.load_config().kb, "good");
        EXPECT_EQ(read_file(file()), good);
        EXPECT_FALSE(fs::exists(broken()));
        EXPECT_TRUE(notices_.empty());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
    }
}

// A broken file that cannot be moved aside (its folder is read-only, or a folder holds the
// name config.json.broken) stays where it is, and the notice says so and why; it is not said
// again while the file stays as it is. An older config.json.broken file is replaced as ever.
TEST_F(StoreTest, ABrokenFileThatCannotBeMovedAsideIsSaidToStay) {
    FileModesHold modes;
    const std::string text = "{";
    const std::string why = "EOF while parsing an object at line 1 column 2";
    const struct {
        const char* name;
        void (*block)(const fs::path& dir);
        void (*unblock)(const fs::path& dir);
        const char* os_error;
    } cases[] = {
        {"a read-only folder",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& d) { fs::permissions(d, fs::perms::owner_all); },
         "Permission denied (os error 13)"},
        {"a folder named config.json.broken",
         [](const fs::path& d) { write_file(d / "config.json.broken" / "inside", "x"); },
         [](const fs::path& d) { fs::remove_all(d / "config.json.broken"); },
         "Is a directory (os error 21)"},
    };
    for (bool in_force : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (in_force ? ", settings in force" : ", first load"));
            fs::remove_all(dir());
            notices_.clear();
            ConfigStore store = store_with_clock();
            if (in_force) {
                replace(with_kb("kept"));
                EXPECT_EQ(store.load_config().kb, "kept");
            }
            write_file(file(), text);
            c.block(dir());
            if (in_force) {
                EXPECT_EQ(store.load_config().kb, "kept");
                clock_->advance(ConfigStore::kSettleTime);
            }
            EXPECT_EQ(store.load_config(), Config{});
            EXPECT_EQ(store.load_config(), Config{});
            clock_->advance(ConfigStore::kSettleTime);
            EXPECT_EQ(store.load_config(), Config{});
            EXPECT_EQ(read_file(file()), text);
            EXPECT_THAT(notices_,
                        ElementsAre("[设置] config.json 读不懂（" + why + "），改名留底失败（" +
                                    c.os_error + "），文件留在原处，用默认设置\n"));
            c.unblock(dir());
            EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);

            // Once it can be moved, a new broken version is, over an older config.json.broken.
            write_file(broken(), "an older one");
            write_file(file(), text + " ");
            clock_->advance(ConfigStore::kSettleTime);
            EXPECT_EQ(store.load_config(), Config{});
            clock_->advance(ConfigStore::kSettleTime);
            EXPECT_EQ(store.load_config(), Config{});
            EXPECT_FALSE(fs::exists(file()));
            EXPECT_EQ(read_file(broken()), text + " ");
            EXPECT_EQ(notices_.size(), 2u);
        }
    }
}

// Nothing holds the settings lock while a file is moved aside (a rename, and a notice to
// standard error, which can block on a full pipe): another load answers with the settings in
// force meanwhile, and a save made meanwhile is neither moved aside nor replaced by the
// defaults.
TEST_F(StoreTest, ALoadOrASaveNeverWaitsForAnotherLoadersMoveAside) {
    Gate reached, go;
    ConfigStore store = store_with_clock([&](MoveStep step) {
        if (step != MoveStep::judged) return;
        reached.open();
        go.wait();
    });
    replace(with_kb("kept"));
    EXPECT_EQ(store.load_config().kb, "kept");
    write_file(file(), "{");
    EXPECT_EQ(store.load_config().kb, "kept");
    clock_->advance(ConfigStore::kSettleTime);

    auto mover = std::async(std::launch::async, [&] { return store.load_config(); });
    ASSERT_TRUE(reached.wait());
    const auto let_go = [&] { go.open(); };
    EXPECT_EQ(returns_promptly([&] { return store.load_config(); }, let_go).kb, "kept");
    EXPECT_TRUE(
        returns_promptly([&] { return store.save_config_file(with_kb("own")).ok(); }, let_go));
    go.open();
    EXPECT_EQ(mover.get().kb, "own");
    EXPECT_EQ(store.load_config().kb, "own");
    EXPECT_EQ(store.reload_counter(), 0u);
    EXPECT_EQ(read_file(file()), config_to_pretty_json(with_kb("own")));
    EXPECT_FALSE(fs::exists(broken()));
    EXPECT_TRUE(notices_.empty());
}

}  // namespace
}  // namespace tessel_test
