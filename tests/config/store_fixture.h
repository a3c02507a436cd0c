// A temporary HOME and a store of its own for each settings-store test, in virtual time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/sim/virtual_clock.h"
#include "print_config.h"
#include "tests/support/temp_dir.h"

namespace tessel_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using tessel_lib::config::Config;
using tessel_lib::config::config_to_pretty_json;
using tessel_lib::config::ConfigStore;

inline Config with_kb(std::string kb) {
    Config c;
    c.kb = std::move(kb);
    return c;
}

inline timespec mtime_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

inline void set_mtime(const fs::path& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline std::int64_t real_unix_millis() {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class StoreTest : public testing::Test {
  protected:
    // The file's modification time `offset` from the wall clock.
    void changed_at(const fs::path& path, milliseconds offset) const {
        const std::int64_t ms = clock_->unix_millis() + offset.count();
        set_mtime(path, timespec{ms / 1000, (ms % 1000) * 1'000'000});
    }
    ConfigStore store_with_clock(tessel_lib::config::MoveSeam seam = {}) {
        return ConfigStore(
            tessel_platform::Environment{home_.path().string()},
            [this](std::string_view line) { notices_.emplace_back(line); }, clock_,
            std::move(seam));
    }
    // Another writer's whole file, put in place by a rename: a new version in one step.
    void replace(const Config& settings) const {
        const fs::path written = dir() / "outside.tmp";
        write_file(written, config_to_pretty_json(settings));
        fs::rename(written, file());
    }

    fs::path dir() const { return home_.path() / "Library/Application Support/com.brindle.tessel"; }
    fs::path file() const { return dir() / "config.json"; }
    fs::path broken() const { return dir() / "config.json.broken"; }
    fs::path temporary() const {
        return dir() / ("config.json.writing-" + std::to_string(::getpid()));
    }

    TempDir home_;
    std::vector<std::string> notices_;
    // Virtual time from the real time, so that a file written now is one changed just now.
    std::shared_ptr<tessel_platform::VirtualClock> clock_ =
        std::make_shared<tessel_platform::VirtualClock>(real_unix_millis());
    ConfigStore store_ = store_with_clock();
};

}  // namespace tessel_test
