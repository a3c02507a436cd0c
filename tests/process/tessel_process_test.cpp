// The real tessel on the simulated macOS, driven through its page host and its standard input.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "tessel_process.h"
#include "tests/support/eventually.h"
#include "tests/support/headless_chromium.h"

namespace tessel_test {
namespace {

using nlohmann::json;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

const std::string kEmptyMapping = R"(--set '{"UserKeyMapping":[]}')";
const std::string kCapsMapping = "30064771129";  // Caps Lock's usage with the keyboard page

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string caps_settings() {
    tessel_lib::config::Config settings;
    settings.scenes.caps = true;
    return tessel_lib::config::config_to_json(settings);
}

class TesselTest : public testing::Test {
  protected:
    void start(std::vector<std::string> args = {}, std::optional<json> machine = std::nullopt) {
        process = std::make_unique<TesselProcess>(std::move(args), std::move(machine));
        ASSERT_TRUE(process->wait_started()) << process->stderr_text();
    }
    void TearDown() override {
        if (HasFailure() && process) std::cerr << "tessel's stderr:\n" << process->stderr_text();
    }
    std::unique_ptr<TesselProcess> process;
};

TEST_F(TesselTest, StartsServesThePagesAndAnswersTheDefaultSettings) {
    start();
    auto page = process->get("/?token=" + process->token());
    auto first_page = std::chrono::steady_clock::now() - process->spawned_at();
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.content_type, HasSubstr("text/html"));
    std::cout << "[ figures  ] start to first page served: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(first_page).count()
              << " ms\n";

    // What the browser receives, byte for byte: the keys in their declared order.
    auto config = process->command("get_config", "{}");
    ASSERT_EQ(config.status, 200) << config.body;
    EXPECT_EQ(config.body, tessel_lib::config::config_to_json(tessel_lib::config::Config{}));

    // The event tap starts on a thread of its own after the setup step: "running" may still be
    // false in the first answers.
    HttpAnswer status;
    eventually([&] {
        status = process->command("get_status", "{}");
        return status.body.find(R"("running":true)") != std::string::npos;
    });
    ASSERT_EQ(status.status, 200) << status.body;
    EXPECT_EQ(status.body, R"({"accessibility":true,"inputMonitoring":true,"running":true,)"
                           R"("version":"0.9.0","dev":false,"osMajor":14,"autostart":false,)"
                           R"("secure":null})");

    // Commands need the token; names are exact.
    auto no_token = process->post("/ipc/get_status", "{}", "main", false);
    EXPECT_EQ(no_token.status, 403) << no_token.body;
    EXPECT_EQ(json::parse(no_token.body), "refused: missing token");
    auto unknown = process->command("get_config%20", "{}");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(json::parse(unknown.body), "Command get_config  not found");

    // The window is shown at a normal start, and the tray is there.
    auto windows = process->ask("windows");
    EXPECT_TRUE(contains(windows, "window main: visible focused"))
        << testing::PrintToString(windows);
    EXPECT_TRUE(contains(windows, "dock: icon shown"));
    auto tray = process->ask("tray");
    EXPECT_TRUE(contains(tray, "Keyloft · 正在生效 0 项")) << testing::PrintToString(tray);

    std::this_thread::sleep_for(500ms);
    std::cout << "[ figures  ] idle RSS: " << process->rss_kb() << " kB\n";
}

TEST_F(TesselTest, NoDescriptorSurvivesIntoAChild) {
    start();
    EventStream events(*process, "main", {"config-changed"});  // an accepted connection
    ASSERT_TRUE(events.connected());
    ASSERT_EQ(process->command("save_config", R"({"cfg":)" + caps_settings() + "}").status, 200);
    EXPECT_EQ(process->inheritable_descriptors(), std::vector<std::string>{});
}

TEST_F(TesselTest, ALegacyLoginItemIsRemovedAndLaunchAtLoginTurnedOn) {
    auto legacy = std::filesystem::path("Library/LaunchAgents/Tapwright.plist");
    process = std::make_unique<TesselProcess>(
        std::vector<std::string>{}, std::nullopt, [&](const std::filesystem::path& home) {
            std::filesystem::create_directories((home / legacy).parent_path());
            std::ofstream(home / legacy) << "<plist/>";
        });
    ASSERT_TRUE(process->wait_started());
    EXPECT_FALSE(std::filesystem::exists(process->home() / legacy));
    EXPECT_EQ(json::parse(process->command("get_status", "{}").body)["autostart"], true);
}

TEST_F(TesselTest, SaveConfigRefusesAnUnreadableObjectAndSavesAndAppliesAGoodOne) {
    start();
    EventStream events(*process, "main", {"config-changed"});
    ASSERT_TRUE(events.connected());

    auto refused = process->command("save_config", R"({"cfg":{"paused":"yes"}})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_THAT(json::parse(refused.body).get<std::string>(),
                testing::StartsWith("invalid args `cfg` for command `save_config`: "));
    EXPECT_FALSE(std::filesystem::exists(process->config_file()));

    auto saved = process->command("save_config", R"({"cfg":)" + caps_settings() + "}");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.body, "null");
    tessel_lib::config::Config expected;
    expected.scenes.caps = true;
    EXPECT_EQ(read_file(process->config_file()),
              tessel_lib::config::config_to_pretty_json(expected));
    // Applied: Caps Lock is F18 below the tap, and the tray counts the scene.
    EXPECT_TRUE(process->shows_effect(kCapsMapping));
    EXPECT_TRUE(contains(process->ask("tray"), "正在生效 1 项"));
    process->ask("tap CapsLock");
    EXPECT_TRUE(process->shows_effect("F18"));
    // The page that saved knows already: no event.
    EXPECT_FALSE(events.next(700ms));
}

TEST_F(TesselTest, AnOutsideChangeOfTheSettingsFileIsAppliedAndAnnounced) {
    start();
    EventStream events(*process, "main", {"config-changed"});
    ASSERT_TRUE(events.connected());
    ASSERT_EQ(process->command("get_config", "{}").status, 200);  // the cache is filled

    tessel_lib::config::Config changed;
    changed.scenes.caps = true;
    auto temp = process->app_dir() / "outside.tmp";
    std::filesystem::create_directories(process->app_dir());
    std::ofstream(temp) << tessel_lib::config::config_to_pretty_json(changed);
    std::filesystem::rename(temp, process->config_file());

    auto event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "config-changed");
    EXPECT_TRUE(event->payload.is_null());
    EXPECT_TRUE(process->shows_effect(kCapsMapping));
    EXPECT_TRUE(process->shows_log("[设置] 另一边改了设置，已重新生效"));
}

// Another program writes the settings file in two pieces a second apart while the poll loop
// reads it, and gives the half file a time long past (as a copy that keeps the original's time
// does): the half file is neither applied nor moved aside, the whole one is applied. A file
// that stays unreadable is still moved aside once it has settled.
TEST_F(TesselTest, ASettingsFileWrittenInTwoPiecesIsAppliedWhole) {
    start();
    EventStream events(*process, "main", {"config-changed"});
    ASSERT_TRUE(events.connected());
    const auto file = process->config_file();
    const auto broken = process->app_dir() / "config.json.broken";
    std::filesystem::create_directories(process->app_dir());

    tessel_lib::config::Config changed;
    changed.scenes.caps = true;
    const std::string whole = tessel_lib::config::config_to_pretty_json(changed);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << whole.substr(0, whole.size() / 2) << std::flush;
        const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
        std::this_thread::sleep_for(1s);
        out << whole.substr(whole.size() / 2);
    }
    auto event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "config-changed");
    EXPECT_TRUE(process->shows_effect(kCapsMapping));
    EXPECT_FALSE(std::filesystem::exists(broken));
    EXPECT_EQ(read_file(file), whole);
    EXPECT_THAT(process->stderr_text(), Not(HasSubstr("读不懂")));

    const std::string unreadable = R"({"scenes": )";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << unreadable;
    const auto written = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(broken); }));
    std::cout << "[ figures  ] a stably unreadable settings file moved aside after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - written)
                     .count()
              << " ms\n";
    EXPECT_EQ(read_file(broken), unreadable);
    EXPECT_TRUE(
        eventually([&] { return process->stderr_text().find("读不懂") != std::string::npos; }));
}

TEST_F(TesselTest, TheTrayPausesAndResumesEverythingAndTellsThePages) {
    start();
    EventStream events(*process, "main", {"config-changed"});
    ASSERT_TRUE(events.connected());
    ASSERT_EQ(process->command("save_config", R"({"cfg":)" + caps_settings() + "}").status, 200);

    auto effects_before = process->effects().size();
    EXPECT_EQ(process->ask("tray pause"), std::vector<std::string>{});
    auto event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "config-changed");
    auto saved = json::parse(read_file(process->config_file()));
    EXPECT_EQ(saved["paused"], true);
    auto tray = process->ask("tray");
    EXPECT_TRUE(contains(tray, "Keyloft · 已暂停"));
    EXPECT_TRUE(contains(tray, "恢复全部改键"));
    // Paused: the HID key mapping is empty again.
    auto effects = process->effects();
    EXPECT_TRUE(contains({effects.begin() + effects_before, effects.end()}, kEmptyMapping));

    process->ask("tray pause");
    ASSERT_TRUE(events.next(kPatience));
    EXPECT_EQ(json::parse(read_file(process->config_file()))["paused"], false);
    EXPECT_TRUE(contains(process->ask("tray"), "暂停全部改键"));
}

TEST_F(TesselTest, QuittingFromTheTrayEmptiesTheHidKeyMapping) {
    start();
    ASSERT_EQ(process->command("save_config", R"({"cfg":)" + caps_settings() + "}").status, 200);
    ASSERT_TRUE(process->effects().back().find(kCapsMapping) != std::string::npos);

    process->send_line("tray quit");
    EXPECT_EQ(process->wait_exit(), 0);
    auto effects = process->effects();
    ASSERT_FALSE(effects.empty());
    EXPECT_THAT(effects.back(), HasSubstr(kEmptyMapping));
}

TEST_F(TesselTest, ADevelopmentBuildTakesRemappingOverAndGivesItBack) {
    start();
    ASSERT_EQ(process->command("save_config", R"({"cfg":)" + caps_settings() + "}").status, 200);
    auto prod_lock = process->app_dir() / "prod-active.lock";
    ASSERT_FALSE(can_lock(prod_lock));

    auto dev_lock = process->home() / "Library" / "Application Support" / "com.brindle.tessel.dev" /
                    "dev-running.lock";
    HeldLock dev(dev_lock);
    ASSERT_TRUE(dev.locked());
    EXPECT_TRUE(eventually([&] { return can_lock(prod_lock); }));
    EXPECT_TRUE(process->shows_log("[开发版] 开发版开着，正式版让出改键"));
    // The mapping and the tray follow the log line from other threads: wait for them too.
    EXPECT_TRUE(eventually(
        [&] { return process->effects().back().find(kEmptyMapping) != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return contains(process->ask("tray"), "Keyloft · 已暂停"); }));
    EXPECT_TRUE(contains(process->ask("tray"), "暂停全部改键"));
    // Every key passes while yielded.
    process->ask("tap KeyA");
    EXPECT_TRUE(process->shows_effect("pass KeyA up"));

    dev.release();
    EXPECT_TRUE(eventually([&] { return !can_lock(prod_lock); }));
    EXPECT_TRUE(process->shows_log("[开发版] 开发版退出了，正式版恢复改键"));
    EXPECT_TRUE(eventually(
        [&] { return process->effects().back().find(kCapsMapping) != std::string::npos; }));
    EXPECT_TRUE(eventually([&] { return contains(process->ask("tray"), "正在生效 1 项"); }));
}

TEST_F(TesselTest, QuittingWhileYieldedLeavesTheDevelopmentBuildsMapping) {
    start();
    auto dev_lock = process->home() / "Library" / "Application Support" / "com.brindle.tessel.dev" /
                    "dev-running.lock";
    HeldLock dev(dev_lock);
    EXPECT_TRUE(process->shows_log("[开发版] 开发版开着，正式版让出改键"));
    auto before = process->effects().size();
    process->send_line("tray quit");
    EXPECT_EQ(process->wait_exit(), 0);
    EXPECT_EQ(process->effects().size(), before);
}

TEST_F(TesselTest, AnApplicationBroughtToTheFrontIsReportedToTheSettingsWindow) {
    start();
    EventStream events(*process, "main", {"front-changed"});
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(process->ask("front com.apple.Safari"), std::vector<std::string>{});
    // The loop's first turn may still report the application that was in front at start.
    auto event = events.next(kPatience);
    if (event && event->payload == "com.apple.finder") event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "front-changed");
    EXPECT_EQ(event->payload, "com.apple.Safari");
}

TEST_F(TesselTest, WithoutFrontApplicationNotificationsTheLoopAsksItself) {
    start({}, json{{"observer", false}});
    EXPECT_TRUE(process->shows_log("[当前软件] 挂不上系统的软件切换通知，改为每 0.3 秒查一次"));
    EventStream events(*process, "main", {"front-changed"});
    ASSERT_TRUE(events.connected());
    process->ask("front com.apple.Terminal");
    auto event = events.next(kPatience);
    if (event && event->payload == "com.apple.finder") event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload, "com.apple.Terminal");
}

TEST_F(TesselTest, AStartAtLoginShowsNoWindowButRemaps) {
    start({"--autostart"});
    auto windows = process->ask("windows");
    std::string all;
    for (const auto& line : windows)
        all += line + "\n";
    EXPECT_THAT(all, HasSubstr("hidden"));
    EXPECT_THAT(all, testing::Not(HasSubstr("visible")));
    EXPECT_THAT(all, HasSubstr("dock: no icon"));
    EXPECT_TRUE(contains(process->ask("tray"), "Keyloft · 正在生效 0 项"));
    EXPECT_TRUE(eventually([&] {
        return json::parse(process->command("get_status", "{}").body)["running"] == true;
    })) << "the event tap runs";
}

// A person typing on standard input may mistype a number, or type one no machine could take:
// the line is refused, and the program goes on.
TEST_F(TesselTest, AMistypedNumberOnStandardInputIsRefusedAndTheProgramGoesOn) {
    start();
    for (const char* line :
         {"secure-input abc", "secure-input 99999999999", "window resize wide 800",
          "window resize 800 1e999", "window resize inf 800", "button down 1e300", "click 32",
          "repeat KeyA 1e9", "scroll 1e300", "scroll 1 nan", "wait 1e300s", "1e20ms",
          "fail-events 1e20 1"}) {
        auto answer = process->ask(line);
        ASSERT_EQ(answer.size(), 1u) << line;
        EXPECT_TRUE(answer[0].starts_with("? ")) << line << ": " << answer[0];
    }
    EXPECT_EQ(process->command("get_status", "{}").status, 200);
}

// The machine's own lines (processes, preferences) work in the running program as in keysim:
// a scroll utility that starts is noticed when the scroll scene is applied.
TEST_F(TesselTest, AnotherScrollUtilityStartedFromStandardInputTakesTheDirection) {
    start();
    EXPECT_EQ(process->ask("pref -g com.apple.swipescrolldirection true"),
              std::vector<std::string>{});
    EXPECT_EQ(process->ask("process start UnnaturalScrollWheels"), std::vector<std::string>{});
    process->ask(R"(settings {"scenes":{"scroll":true}})");
    EXPECT_TRUE(process->shows_log("[滚轮] 别的改滚轮方向的软件开着，方向交给它，这里只做顺滑"));
}

// Another program's event tap takes the keys: the HID reader still sees a key with a rule that
// never reached our tap, and the main window hears of it with the tap's owner.
TEST_F(TesselTest, AKeyTakenByAnotherProgramsTapIsReportedToTheSettingsWindow) {
    start();
    EXPECT_TRUE(process->shows_log("[被拦] 开始直接读键盘"));
    EventStream events(*process, "main", {"key-taken"});
    ASSERT_TRUE(events.connected());
    process->ask(R"(settings {"mine":[{"from":"KeyA","kind":"key","to":"KeyB","on":true}]})");
    EXPECT_EQ(process->ask("other-tap on KeyGrabber"), std::vector<std::string>{});
    process->ask("tap KeyA");
    auto event = events.next(kPatience);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "key-taken");
    EXPECT_EQ(event->payload["code"], "KeyA") << event->payload;
    EXPECT_EQ(event->payload["apps"], json::array({"KeyGrabber"}));
    EXPECT_EQ(event->payload["taken"], true);
    EXPECT_TRUE(
        process->shows_log("[被拦] 键盘按了 KeyA，键盘监听没收到；能拦键盘的别的软件：KeyGrabber"));
    // Without the other tap the key reaches ours again: no report.
    process->ask("other-tap off");
    process->ask("tap KeyA");
    EXPECT_TRUE(process->shows_effect("rewrite KeyA down -> KeyB down"));
}

// A real headless browser, listed on the simulated machine with its debugging port, holds
// secure input while its background page's password field has the focus: the running program
// finds the page, tells the settings window, and moves the focus out of the field.
TEST_F(TesselTest, TheBrowserRescueMovesTheFocusOutOfABackgroundPasswordField) {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no " << kChromium;
    HeadlessChromium browser;
    ASSERT_TRUE(browser.started());
    std::uint16_t port = browser.wait_for_port();
    ASSERT_NE(port, 0) << "the browser did not open its debugging port";
    constexpr int kBrowserPid = 777;
    start({},
          json{{"apps",
                json::array({{{"bundle", "com.acme.chromium"},
                              {"name", "Chromium"},
                              {"path",
                               "/Users/u/Library/Application Support/Acme/"
                               "Chromium.app"},
                              {"pid", kBrowserPid},
                              {"args", {"--remote-debugging-port=" + std::to_string(port)}}}})}});
    EventStream events(*process, "main", {"secure-input", "secure-fixed"});
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(process->ask("secure-input " + std::to_string(kBrowserPid)),
              std::vector<std::string>{});

    // The page may load after the debugging port opens: the watcher keeps looking.
    auto fixing = json{{"mode", "fixing"}, {"app", "Acme"}, {"title", kChromiumPageTitle}};
    EXPECT_TRUE(eventually(
        [&] {
            auto event = events.next(1s);
            return event && event->name == "secure-input" && event->payload == fixing;
        },
        60s));
    // The simulated registry does not follow the real field, so secure input stays on here;
    // the focus left the field all the same.
    EXPECT_TRUE(process->shows_log("[安全输入] 自动恢复：已把光标移出密码框，安全输入还开着", 30s));
    process->ask("secure-input off");
}

}  // namespace
}  // namespace tessel_test
