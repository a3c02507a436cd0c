// The real tessel with something at the settings file's path that is no settings file: a pipe
// that no program writes, or a link to an endless device. It starts, answers the window, puts
// the defaults in force with a notice, and ends when asked. And a pause that cannot be saved.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "tessel_process.h"
#include "tests/support/eventually.h"

namespace tessel_test {
namespace {

namespace fs = std::filesystem;
using tessel_lib::config::Config;
using tessel_lib::config::config_to_json;
using testing::HasSubstr;

const std::string kNotice = "[设置] config.json 读不了（not a regular file），用默认设置\n";

struct Intruder {
    const char* name;
    void (*put)(const fs::path& path);
};

const Intruder kIntruders[] = {
    {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
};

// A command's answer. One that has not come within kPatience fails the test, and the program
// is killed so that the test goes on rather than hangs.
HttpAnswer answer_in_time(TesselProcess& process, const std::string& command) {
    auto asked = std::async(std::launch::async, [&] { return process.command(command, "{}"); });
    if (asked.wait_for(kPatience) == std::future_status::timeout) {
        ADD_FAILURE() << command << " got no answer in " << kPatience.count() << " s";
        ::kill(process.pid(), SIGKILL);
    }
    return asked.get();
}

std::string settings_with_caps() {
    Config settings;
    settings.scenes.caps = true;
    return config_to_json(settings);
}

TEST(SettingsStoreProcess, AtStartUpTesselGivesTheDefaultsAtOnceAndAnswers) {
    for (const auto& intruder : kIntruders) {
        SCOPED_TRACE(intruder.name);
        TesselProcess process({}, std::nullopt, [&](const fs::path& home) {
            const fs::path dir = home / "Library/Application Support/com.brindle.tessel";
            fs::create_directories(dir);
            intruder.put(dir / "config.json");
        });
        ASSERT_TRUE(process.wait_started()) << process.stderr_text();
        const auto config = answer_in_time(process, "get_config");
        EXPECT_EQ(config.status, 200);
        EXPECT_EQ(config.body, config_to_json(Config{}));
        EXPECT_THAT(process.stderr_text(), HasSubstr(kNotice));
        ::kill(process.pid(), SIGTERM);
        EXPECT_EQ(process.wait_exit(), 0) << process.stderr_text();
    }
}

// The window keeps its answers while the intruder is judged, the defaults come in force once
// it has stayed, and nothing is moved: it is no file that was written.
TEST(SettingsStoreProcess, InPlaceOfTheFileItNeverStopsTessel) {
    for (const auto& intruder : kIntruders) {
        SCOPED_TRACE(intruder.name);
        TesselProcess process;
        ASSERT_TRUE(process.wait_started()) << process.stderr_text();
        EventStream events(process, "main", {"config-changed"});
        ASSERT_TRUE(events.connected());
        ASSERT_EQ(process.command("save_config", R"({"cfg":)" + settings_with_caps() + "}").status,
                  200);

        fs::remove(process.config_file());
        intruder.put(process.config_file());
        EXPECT_EQ(answer_in_time(process, "get_config").status, 200);
        const auto event = events.next(kPatience);
        ASSERT_TRUE(event) << process.stderr_text();
        EXPECT_EQ(event->name, "config-changed");
        EXPECT_EQ(process.command("get_config", "{}").body, config_to_json(Config{}));
        EXPECT_TRUE(fs::exists(fs::symlink_status(process.config_file())));
        EXPECT_FALSE(fs::exists(process.app_dir() / "config.json.broken"));
        EXPECT_TRUE(
            eventually([&] { return process.stderr_text().find(kNotice) != std::string::npos; }));

        ::kill(process.pid(), SIGTERM);
        EXPECT_EQ(process.wait_exit(), 0) << process.stderr_text();
    }
}

// The tray's pause item with a save that cannot be made (a folder holds the file's name): nothing
// is paused, and standard error says that the pause was not saved, and why.
TEST(SettingsStoreProcess, APauseThatCannotBeSavedSaysSo) {
    TesselProcess process({}, std::nullopt, [](const fs::path& home) {
        fs::create_directories(home /
                               "Library/Application Support/com.brindle.tessel/config.json/inside");
    });
    ASSERT_TRUE(process.wait_started()) << process.stderr_text();
    EXPECT_TRUE(process.ask("tray pause").empty());
    EXPECT_TRUE(eventually([&] {
        return process.stderr_text().find(
                   "[设置] 暂停全部改键没有保存（保存设置失败：Is a "
                   "directory (os error 21)），改键照旧生效\n") != std::string::npos;
    })) << process.stderr_text();
    EXPECT_EQ(process.command("get_config", "{}").body, config_to_json(Config{}));
    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.wait_exit(), 0) << process.stderr_text();
}

}  // namespace
}  // namespace tessel_test
