/*
 * Runs a desktop shell on a temporary folder and talks to it over local HTTP, with browser
 * launches recorded in a list instead of performed. The long test creates and shows windows,
 * fetches a page and sends commands, then runs the loop on its own thread until a page's command
 * ends it. The others check which files the asset port hands out and how scope patterns and
 * folders are resolved.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "context/app_context.h"
#include "fixture.h"
#include "platform/webshell/desktop_shell.h"
#include "platform/webshell/url.h"

namespace webshell_test {
namespace {

using nlohmann::json;

// The real built-in context behind a fresh shell, as the program wires it.
class DesktopShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        auto ctx = tessel_context::build_app_context(tessel_context::built_in_page_set());
        ASSERT_TRUE(ctx.ok()) << ctx.error();
        context_ = std::make_unique<tessel_context::AppContext>(std::move(*ctx));
        ws::DesktopShellOptions o;
        o.config = tessel_context::shell_config(*context_);
        o.environment.home = (dir_ / "home").string();
        o.resource_dir = dir_ / "Resources";
        o.open_in_browser = true;
        o.open_url = [this](const std::string& url) { opened_.push_back(url); };
        shell_ = std::make_unique<ws::DesktopShell>(std::move(o));
        auto started = shell_->start();
        ASSERT_TRUE(started.ok()) << started.error();
    }
    void TearDown() override {
        // The shell goes first because its open_url callback uses opened_, which is declared after
        // shell_ and would otherwise be destroyed before it. This also runs when SetUp stopped at
        // an ASSERT; resetting an empty pointer does nothing.
        shell_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<tessel_context::AppContext> context_;
    std::unique_ptr<ws::DesktopShell> shell_;
    std::vector<std::string> opened_;
};

TEST_F(DesktopShellTest, WindowsBecomeReachablePagesAndTheLoopRunsToExit) {
    auto& host = shell_->host();
    std::ostringstream out;
    shell_->print_settings_url(out);
    EXPECT_TRUE(std::regex_match(out.str(),
                                 std::regex(R"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64}\n)")))
        << out.str();
    EXPECT_FALSE(shell_->windows().exists("main"));  // the setup step builds it

    auto main = shell_->configured_window("main");
    ASSERT_TRUE(main.has_value());
    // Created hidden, the window opens no browser page; the show() below does.
    main->visible = false;
    ASSERT_TRUE(shell_->create_window(*main).ok());
    EXPECT_TRUE(opened_.empty());
    ASSERT_TRUE(shell_->windows().show("main").ok());
    EXPECT_EQ(opened_, std::vector<std::string>{shell_->settings_url()});

    ws::WindowConfig cheat;
    cheat.label = "cheat";
    cheat.page = "cheat.html";
    cheat.visible = false;
    ASSERT_TRUE(shell_->create_window(cheat).ok());
    // The path /cheat/ leads to cheat.html, and the served page carries the label of its window.
    Reply page = send(host.port(), Request{"GET", "/cheat/", {}, ""});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("data-window=\"cheat\""), std::string::npos);

    // A page that is already open is not opened a second time.
    EventStreamClient stream(host.port(), "/events?label=cheat&token=" + host.token());
    // The first frame proves that the host has taken up the stream, so show() finds the page
    // connected. The one entry in opened_ is still that of main.
    ASSERT_TRUE(stream.next().has_value());
    ASSERT_TRUE(shell_->windows().show("cheat").ok());
    EXPECT_EQ(opened_.size(), 1u);

    // A drag strip of the page moves its own window.
    Request drag{"POST",
                 "/shell/window:start_dragging",
                 {{"X-Tessel-Token", host.token()}, {"X-Tessel-Window", "cheat"}},
                 ""};
    // The window header picks the window whose drags are counted. The answer comes although run()
    // has not started yet.
    EXPECT_EQ(send(host.port(), drag).status, 200);
    EXPECT_EQ(shell_->windows().state("cheat")->drags, 1u);

    std::vector<ws::RunEvent> events;
    shell_->set_command_handler([&](ws::CommandCall call, ws::CommandResponder reply) {
        if (call.name != "restart") return false;
        // The answer goes out before the restart ends the loop, since page_side expects a 200.
        reply.resolve(nullptr);
        shell_->restart();
        return true;
    });
    // A reopen and a page's command reach the loop before it runs; the setup step still goes
    // first.
    shell_->reopen();
    std::atomic<bool> asked{false};
    // The restart command is answered by the handler once the loop runs, and run() occupies the
    // test's thread, so the request needs a thread of its own.
    std::thread page_side([&] {
        Request r{"POST", "/ipc/restart", {{"X-Tessel-Token", host.token()}}, "{}"};
        asked = true;
        EXPECT_EQ(send(host.port(), r).status, 200);
    });
    while (!asked)
        std::this_thread::yield();
    // The flag is set just before the request is sent, so this pause gives the request time to
    // arrive. Should it come later, the expected events are the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int code = shell_->run([&](ws::RunEvent e) { events.push_back(e); });
    page_side.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shell_->restart_requested());
    // Ready comes first although the reopen was queued before run() began.
    EXPECT_EQ(events, (std::vector<ws::RunEvent>{ws::RunEvent::Ready, ws::RunEvent::Reopen,
                                                 ws::RunEvent::Exit}));

    auto first = host.first_page_served_after();
    // The fetch of /cheat/ above guarantees a value. The time is only printed, so a slow machine
    // cannot fail the test.
    ASSERT_TRUE(first.has_value());
    std::printf("[ figure ] page host: first page served %.2f ms after construction\n",
                std::chrono::duration<double, std::milli>(*first).count());
}

TEST_F(DesktopShellTest, ScopesComeFromTheContextPatterns) {
    fs::path icon = dir_ / "home/Library/Caches/com.brindle.tessel/icons/x.png";
    fs::path video = dir_ / "Resources/tutorials/a/b.mp4";
    fs::path stray = dir_ / "home/Library/Caches/com.brindle.tessel/x.png";
    // All three files exist, so the 403 for stray comes from the scope and not from a missing
    // file: it lies beside the icons folder, not in it.
    for (const auto& p : {icon, video, stray})
        write(p, "data");
    auto get = [&](const fs::path& p) {
        return send(shell_->host().files_port(),
                    Request{"GET", "/asset/" + ws::percent_encode(p.string()), {}, ""})
            .status;
    };
    EXPECT_EQ(get(icon), 200);
    EXPECT_EQ(get(video), 200);
    EXPECT_EQ(get(stray), 403);
    EXPECT_EQ(*shell_->app_cache_dir(), dir_ / "home/Library/Caches/com.brindle.tessel");
}

TEST(ShellPaths, ScopePatternsAndTheResourceFolder) {
    // The pattern becomes the folder itself, without the closing stars. An unknown variable, a
    // step upwards or a wildcard on file names is refused.
    EXPECT_EQ(*ws::expand_scope("$APPCACHE/icons/**", "/c", "/r"), fs::path("/c/icons"));
    EXPECT_EQ(*ws::expand_scope("$RESOURCE/tutorials/**", "/c", "/r"), fs::path("/r/tutorials"));
    EXPECT_FALSE(ws::expand_scope("$HOME/**", "/c", "/r").ok());
    EXPECT_FALSE(ws::expand_scope("$APPCACHE/../x/**", "/c", "/r").ok());
    EXPECT_FALSE(ws::expand_scope("$APPCACHE/icons/*.png", "/c", "/r").ok());
    // A program inside an app bundle uses the Resources folder next to MacOS and ignores the
    // second argument; elsewhere that argument is the answer.
    EXPECT_EQ(*ws::resolve_resource_dir("/A/Keyloft.app/Contents/MacOS/tessel", "/dev"),
              fs::path("/A/Keyloft.app/Contents/Resources"));
    EXPECT_EQ(*ws::resolve_resource_dir("/build/tessel", "/src"), fs::path("/src"));
    EXPECT_FALSE(ws::resolve_resource_dir("/build/tessel", "").ok());

    // The browser launch files (they hold the token) live where only this user can look.
    auto dir = ws::make_private_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    // The mask leaves out the special mode bits; what remains must be full access for the owner
    // and none for group or others.
    EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove_all(*dir);
}

}  // namespace
}  // namespace webshell_test
