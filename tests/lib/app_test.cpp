// The application's own behaviour on a simulated machine: commands, tray, the main window's
// handlers, and what start-up decides from its arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "lib/app_commands.h"
#include "lib/tray_texts.h"
#include "tests/support/file_lock.h"

namespace tessel_lib {
namespace {

using tessel_platform::sim::SentEvent;
using testing::ElementsAre;
using testing::HasSubstr;
namespace webshell = tessel_platform::webshell;

// Drives an App on a simulated machine through the ways in that its pages, tray menu, event loop
// and main window use, then checks what came out: tools run, settings stored, tray texts, events
// sent and notices printed. Reading a recorder also empties it, so tests call hidutil_runs,
// take_calls or take once and ignore the result, to drop what came earlier before the step they
// check. Giving the keyboard back shows up as this hidutil run, whose mapping list is empty.
const std::vector<std::string> kEmptyGlobal{"property", "--set", R"({"UserKeyMapping":[]})"};

// The fixture is inherited, so each test starts with its own App, machine and home folder and
// reaches them as plain members.
class AppTest : public testing::Test, protected test::AppFixture {
  protected:
    // Calls the command directly, without the dispatcher. The answer tests true on success and
    // otherwise carries the text the page would get.
    CommandAnswer save(const config::Config& settings) {
        return AppCommands(*app).save_config(settings);
    }
    // Lists the tools run since the last look, leaving out hidutil, which applies key mappings and
    // would hide the preference tools. The whole record is taken, so the hidutil calls skipped
    // here are gone as well.
    std::vector<std::string> tool_paths() {
        std::vector<std::string> paths;
        for (const auto& call : machine.processes.take_calls())
            if (call.path != "/usr/bin/hidutil") paths.push_back(call.path);
        return paths;
    }
    // Menu clicks on the built tray come back through on_tray_menu, the method the tests also call
    // by hand. A failed ASSERT here leaves only this helper, not the test that called it.
    void build_tray() {
        ASSERT_TRUE(app->tray().build(app->store().load_config(), false,
                                      [this](const std::string& id) { app->on_tray_menu(id); }));
    }
};

// The argument counts at any position, but must match whole and in the same case: a value after it
// or capitals make it a different argument.
TEST_F(AppTest, LaunchedByLoginOnlyForTheExactArgument) {
    EXPECT_TRUE(launched_by_login({"--autostart"}));
    EXPECT_TRUE(launched_by_login({"-x", "--autostart", "y"}));
    EXPECT_FALSE(launched_by_login({"--autostart=1"}));
    EXPECT_FALSE(launched_by_login({"--AUTOSTART"}));
    EXPECT_FALSE(launched_by_login({}));
}

// A first save with default settings leaves the function key scene as it was, so no preference
// tool runs. Only the later change from false to true starts them.
TEST_F(AppTest, SaveConfigSyncsTheFunctionKeyModeOnlyWhenTheSceneChanges) {
    config::Config settings;
    ASSERT_TRUE(save(settings));
    EXPECT_TRUE(tool_paths().empty());

    settings.scenes.fkeys = true;
    ASSERT_TRUE(save(settings));
    // Kept as whole calls rather than through tool_paths, because the arguments and the waiting
    // are checked too.
    auto calls = machine.processes.take_calls();
    std::vector<tessel_platform::sim::ToolCall> preference_calls;
    for (const auto& call : calls)
        if (call.path != "/usr/bin/hidutil") preference_calls.push_back(call);
    // Order matters: the preference is written first, then the second tool is run with -u. Both
    // are waited for, so the second starts after the write has ended.
    ASSERT_EQ(preference_calls.size(), 2u);
    EXPECT_EQ(preference_calls[0].path, kDefaultsPath);
    EXPECT_EQ(
        preference_calls[0].args,
        (std::vector<std::string>{"write", "-g", "com.apple.keyboard.fnState", "-bool", "true"}));
    EXPECT_EQ(preference_calls[1].path, kActivateSettingsPath);
    EXPECT_EQ(preference_calls[1].args, std::vector<std::string>{"-u"});
    EXPECT_TRUE(preference_calls[0].waited && preference_calls[1].waited);
    EXPECT_EQ(app->store().load_config().scenes.fkeys, true);
    EXPECT_TRUE(events.events().empty());  // the page that saved knows already

    // Neither tool can even start: the settings are applied all the same.
    machine.processes.remove_tool(std::string(kDefaultsPath));
    // Turning fkeys back off makes this save need the missing tool, while caps gives hidutil
    // something to show in the same save.
    settings.scenes.fkeys = false;
    settings.scenes.caps = true;
    // Drops the runs of the earlier saves, so that the search below sees only this one.
    hidutil_runs();
    ASSERT_TRUE(save(settings));
    // The mapping travels as text inside one argument, so the key's number is looked for as a
    // substring of every argument.
    bool caps_sent = false;
    for (const auto& run : hidutil_runs())
        for (const auto& arg : run)
            caps_sent |= arg.find("30064771129") != std::string::npos;
    EXPECT_TRUE(caps_sent);
}

TEST_F(AppTest, AFailedSaveAnswersTheStoresTextAndAppliesNothing) {
    // A folder where the file should be: the atomic rename cannot replace it.
    std::filesystem::create_directories(home.path() /
                                        "Library/Application Support/com.brindle.tessel/"
                                        "config.json/blocker");
    config::Config settings;
    // Each scene would leave a trace if the failed save were applied: caps in the hidutil runs,
    // fkeys in the preference tools.
    settings.scenes.caps = true;
    settings.scenes.fkeys = true;
    hidutil_runs();
    auto answer = save(settings);
    ASSERT_FALSE(answer);
    // Only the prefix is fixed here; the cause follows it.
    EXPECT_THAT(answer.error(), testing::StartsWith("保存设置失败："));
    EXPECT_TRUE(hidutil_runs().empty());
    EXPECT_TRUE(tool_paths().empty());
}

// One menu id does both directions: it flips the stored paused value, and the item's text names
// what the next click will do.
TEST_F(AppTest, TrayPauseFlipsSavesAppliesAndAnnounces) {
    build_tray();
    EXPECT_EQ(shell->tray().item(kStatusItemId)->text, "Keyloft · 正在生效 0 项");
    EXPECT_FALSE(shell->tray().item(kStatusItemId)->enabled);

    app->on_tray_menu("pause");
    EXPECT_TRUE(app->store().load_config().paused);
    EXPECT_EQ(shell->tray().item(kStatusItemId)->text, "Keyloft · 已暂停");
    EXPECT_EQ(shell->tray().item(kPauseItemId)->text, "恢复全部改键");
    // Unlike a save from a page, a change from the tray has to be announced, since no page knows
    // of it. The empty window name addresses no single window, where main-hidden names "main".
    EXPECT_THAT(events.take(), ElementsAre(SentEvent{"", "config-changed", nullptr}));

    app->on_tray_menu("pause");
    EXPECT_FALSE(app->store().load_config().paused);
    EXPECT_EQ(shell->tray().item(kPauseItemId)->text, "暂停全部改键");

    // A save that fails changes nothing and tells no window; standard error says why.
    std::filesystem::remove(home.path() /
                            "Library/Application Support/com.brindle.tessel/"
                            "config.json");
    // The saved file had to be removed first, as a folder cannot be created over it. The folder
    // then makes the next save fail.
    std::filesystem::create_directories(home.path() /
                                        "Library/Application Support/com.brindle.tessel/"
                                        "config.json/blocker");
    // Also drops the event of the second click, which was not checked above.
    events.take();
    take_notices();
    app->on_tray_menu("pause");
    // The text still offers to pause, so the failed save did not leave the tray ahead of the
    // stored settings.
    EXPECT_EQ(shell->tray().item(kPauseItemId)->text, "暂停全部改键");
    EXPECT_TRUE(events.take().empty());
    EXPECT_THAT(take_notices(),
                ElementsAre("[设置] 暂停全部改键没有保存（保存设置失败：Is a directory (os error "
                            "21)），改键照旧生效\n"));

    // The status line is only a label, and an unknown id is ignored; neither changes or announces
    // anything.
    app->on_tray_menu("status");
    app->on_tray_menu("nonsense");
    EXPECT_TRUE(events.take().empty());
}

TEST_F(AppTest, QuitEmptiesTheMappingUnlessYieldedAndAsksToExit) {
    hidutil_runs();
    app->on_tray_menu("quit");
    auto runs = hidutil_runs();
    ASSERT_FALSE(runs.empty());
    // Only the last run counts: whatever quitting does before, the keyboard must end with no
    // mapping.
    EXPECT_EQ(runs.back(), kEmptyGlobal);
    EXPECT_TRUE(shell->main_thread().exiting());
}

TEST_F(AppTest, ExitWhileYieldedLeavesTheMappingAlone) {
    // Holding this lock stands in for a running development version, to which the App yields the
    // keyboard.
    tessel_test::HeldLock dev(
        home.path() / "Library/Application Support/com.brindle.tessel.dev/dev-running.lock");
    ASSERT_TRUE(dev.locked());
    // The lock is noticed only when check runs, so it is called again after the release below.
    app->coexistence().check();
    ASSERT_TRUE(app->yielded_to_dev());
    EXPECT_TRUE(app->engine().yielded_to_dev());
    // Whatever yielding itself ran is dropped, so the empty list below speaks only of the two ways
    // of leaving.
    hidutil_runs();
    app->on_run_event(webshell::RunEvent::Exit);
    app->on_tray_menu("quit");
    EXPECT_TRUE(hidutil_runs().empty());
    dev.release();

    app->coexistence().check();
    EXPECT_FALSE(app->engine().yielded_to_dev());
    // With the keyboard taken back, the same exit event now does empty the mapping.
    app->on_run_event(webshell::RunEvent::Exit);
    EXPECT_EQ(hidutil_runs().back(), kEmptyGlobal);
}

TEST_F(AppTest, OnceTheProgramIsLeavingNoLateApplyRemapsTheKeyboardAgain) {
    // The main poll loop keeps running until the process ends and may apply settings (an
    // outside change, a change of front application) after the keyboard was given back.
    config::Config caps;
    caps.scenes.caps = true;
    // The way of leaving takes the App as an argument, because each case runs on an App of its
    // own.
    struct Case {
        const char* what;
        std::function<void(App&)> leave;
    };
    const std::vector<Case> cases = {
        {"quit from the tray", [](App& a) { a.on_tray_menu("quit"); }},
        {"the exit of the event loop", [](App& a) { a.on_run_event(webshell::RunEvent::Exit); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaving cannot be undone for an App, so the test's own one is not used and every case
        // builds a fresh one.
        test::AppFixture f;
        f.hidutil_runs();
        c.leave(*f.app);
        auto runs = f.hidutil_runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), kEmptyGlobal);
        {
            // The apply lock is held around the call, as for a late apply from the poll loop, and
            // let go before the check.
            auto hold = f.app->apply_lock().hold();
            f.app->apply_settings(caps);
        }
        // Not even an empty mapping is sent: the apply stops before it reaches hidutil.
        EXPECT_TRUE(f.hidutil_runs().empty());
    }
}

TEST_F(AppTest, StatusAsksEverySourceAndKeepsItsKeyOrder) {
    machine.accessibility.set_trusted(false);
    hid_reader.set_access(tessel_platform::HidAccess::Denied);
    // A login item service that fails is reported as autostart false and does not fail the whole
    // status. The empty text further down ends the failure.
    login_items.fail_with("no service");
    // Compared as text, since comparing parsed JSON would not notice a change in key order.
    EXPECT_EQ(compact_text(AppCommands(*app).status()),
              R"({"accessibility":false,"inputMonitoring":false,"running":false,)"
              R"("version":"0.9.0","dev":false,"osMajor":15,"autostart":false,"secure":null})");
    machine.accessibility.set_trusted(true);
    hid_reader.set_access(tessel_platform::HidAccess::Granted);
    login_items.fail_with("");
    login_items.set_enabled(true);
    auto status = AppCommands(*app).status();
    EXPECT_EQ(status["accessibility"], true);
    EXPECT_EQ(status["inputMonitoring"], true);
    EXPECT_EQ(status["autostart"], true);
}

TEST_F(AppTest, ModeCommandsAndTheirEnd) {
    AppCommands commands(*app);
    // Moves the clock on before the guard is set, as its value is the time of setting and 0 means
    // off.
    clock->advance(std::chrono::milliseconds(1234));
    ASSERT_TRUE(commands.set_recording(true));
    ASSERT_TRUE(commands.set_testing(true));
    ASSERT_TRUE(commands.set_test_guard(true));
    ASSERT_TRUE(commands.set_scroll_testing(false));
    EXPECT_EQ(app->engine().test_guard_ms(), std::uint64_t(clock->unix_millis()));
    machine.processes.take_calls();
    ASSERT_TRUE(commands.set_scroll_testing(true));
    EXPECT_FALSE(machine.processes.take_calls().empty());  // looked for other scroll utilities
    EXPECT_TRUE(app->engine().scroll_testing());
    ASSERT_TRUE(commands.set_test_guard(false));
    EXPECT_EQ(app->engine().test_guard_ms(), 0u);

    // Switched on again so that closing the window has all four modes to end.
    ASSERT_TRUE(commands.set_test_guard(true));
    webshell::WindowConfig main = *test::test_context().window("main");
    ASSERT_TRUE(shell->create_window(main));
    webshell::WindowEvent close(webshell::WindowEventKind::CloseRequested, "main");
    // Closing the main window only hides it: the close is prevented, the modes a page had switched
    // on end, and the activation policy becomes Accessory, which takes the program out of the
    // Dock.
    app->main_window().on_main_close_requested(close);
    EXPECT_TRUE(close.close_prevented());
    EXPECT_FALSE(app->engine().recording());
    EXPECT_FALSE(app->engine().testing());
    EXPECT_FALSE(app->engine().scroll_testing());
    EXPECT_EQ(app->engine().test_guard_ms(), 0u);
    EXPECT_THAT(events.take(), ElementsAre(SentEvent{"main", "main-hidden", nullptr}));
    EXPECT_FALSE(shell->windows().state("main")->visible);
    EXPECT_EQ(shell->windows().activation_policy(), webshell::ActivationPolicy::Accessory);

    // Hidden and minimized at once, so Reopen has to undo both before the window can take focus.
    ASSERT_TRUE(shell->windows().minimize("main"));
    app->on_run_event(webshell::RunEvent::Reopen);
    auto state = *shell->windows().state("main");
    EXPECT_TRUE(state.visible);
    EXPECT_FALSE(state.minimized);
    EXPECT_TRUE(state.focused);
    EXPECT_EQ(shell->windows().activation_policy(), webshell::ActivationPolicy::Regular);
}

TEST_F(AppTest, AutostartAndTutorialsAnswerTheirTexts) {
    AppCommands commands(*app);
    ASSERT_TRUE(commands.set_autostart(true));
    EXPECT_TRUE(login_items.is_enabled().value());
    // The service's own text is appended to the command's prefix, as the error below shows.
    login_items.fail_with("拒绝");
    auto failed = commands.set_autostart(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "设置开机自动打开失败：拒绝");

    auto dir = commands.tutorial_dir();
    ASSERT_TRUE(dir);
    // Answers are JSON text, so the path comes quoted and is parsed before comparing.
    EXPECT_EQ(nlohmann::json::parse(dir.value()), (home.path() / "Resources/tutorials").string());
    // No sheet has been shown yet, which is answered as JSON null and not as an error.
    EXPECT_EQ(commands.cheat_current().value(), "null");
    EXPECT_EQ(commands.get_dev_window_space().value(),
              R"({"supported":false,"selected":null,"options":[]})");
    EXPECT_EQ(commands.identify_displays({}, {}).error(), "只有开发版能识别屏幕");
    EXPECT_EQ(commands.set_dev_window_space("x").error(), "只有开发版能设置固定桌面");
}

}  // namespace
}  // namespace tessel_lib
