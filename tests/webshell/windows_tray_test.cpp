#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/webshell/event_loop.h"
#include "platform/webshell/tray.h"
#include "platform/webshell/windows.h"

namespace {

namespace ws = tessel_platform::webshell;

// An event loop on its own thread, stopped at the end of the test.
struct Loop {
    ws::EventLoop loop;
    std::thread thread{[this] { loop.run(); }};
    Loop() {
        // Until run() has begun, the constructing thread still counts as the main thread.
        std::promise<void> running;
        loop.post([&] { running.set_value(); });
        running.get_future().wait();
    }
    ~Loop() {
        loop.exit(0);
        thread.join();
    }
    // Lets everything posted so far run.
    void settle() {
        loop.post_and_wait([] {});
    }
};

ws::WindowConfig settings_window() {
    ws::WindowConfig c;
    c.label = "main";
    c.inner_size = {1120, 780};
    c.min_inner_size = ws::LogicalSize{760, 560};
    c.title_bar_style = ws::TitleBarStyle::Overlay;
    c.visible = false;
    return c;
}

TEST(Windows, SizesFocusAndTheCloseRequest) {
    Loop l;
    ws::Windows windows(l.loop);
    ASSERT_TRUE(windows.create(settings_window()).ok());
    EXPECT_FALSE(windows.create(settings_window()).ok());
    EXPECT_EQ(*windows.inner_size("main"), (ws::PhysicalSize{2240, 1560}));
    EXPECT_EQ(*windows.scale_factor("main"), 2.0);
    EXPECT_FALSE(*windows.is_visible("main"));

    std::vector<std::string> seen;
    bool keep_open = true;
    ASSERT_TRUE(windows
                    .on_window_event("main",
                                     [&](ws::WindowEvent& e) {
                                         EXPECT_TRUE(l.loop.is_main_thread());
                                         if (e.kind() == ws::WindowEventKind::Resized)
                                             seen.push_back("resized " +
                                                            std::to_string(e.size.width) + "x" +
                                                            std::to_string(e.size.height));
                                         if (e.kind() == ws::WindowEventKind::CloseRequested) {
                                             seen.push_back("close");
                                             if (keep_open) e.prevent_close();
                                         }
                                     })
                    .ok());

    // The minimum inner size holds for a person's resize too.
    ASSERT_TRUE(windows.user_resize("main", {500, 900}).ok());
    ASSERT_TRUE(windows.set_focus("main").ok());
    EXPECT_TRUE(*windows.is_visible("main"));
    EXPECT_TRUE(*windows.is_focused("main"));
    ASSERT_TRUE(windows.user_close("main").ok());
    l.settle();
    EXPECT_TRUE(windows.exists("main"));
    keep_open = false;
    ASSERT_TRUE(windows.user_close("main").ok());
    l.settle();
    l.settle();
    EXPECT_FALSE(windows.exists("main"));
    EXPECT_EQ(seen, (std::vector<std::string>{"resized 1520x1800", "close", "close"}));

    windows.set_activation_policy(ws::ActivationPolicy::Accessory);
    EXPECT_FALSE(windows.dock_visible());
    EXPECT_EQ(windows.describe(), "dock: no icon\n");
    EXPECT_FALSE(windows.show("main").ok());
}

TEST(Windows, MonitorsAndCursor) {
    Loop l;
    ws::Windows windows(l.loop);
    windows.set_monitors(
        {ws::Monitor{"left", {0, 0}, {1920, 1080}, {0, 25}, {1920, 1055}, 1.0},
         ws::Monitor{"right", {1920, 0}, {3024, 1964}, {1920, 50}, {3024, 1914}, 2.0}});
    EXPECT_EQ(windows.monitor_from_point(2000, 10)->name, "right");
    EXPECT_FALSE(windows.monitor_from_point(-5, 10).has_value());
    EXPECT_FALSE(windows.cursor_position().has_value());
    windows.set_cursor(ws::PhysicalPosition{100, 100});
    EXPECT_EQ(windows.cursor_position()->x, 100);
    auto c = settings_window();
    c.visible = true;
    ASSERT_TRUE(windows.create(c).ok());
    ASSERT_TRUE(windows.set_position("main", ws::PhysicalPosition{2000, 100}).ok());
    EXPECT_EQ((*windows.current_monitor("main"))->name, "right");
    EXPECT_EQ(*windows.scale_factor("main"), 2.0);
    EXPECT_NE(windows.describe().find("window main: visible focused"), std::string::npos);
}

TEST(Tray, MenuModelAndChoosingItems) {
    Loop l;
    ws::Tray tray(l.loop);
    std::vector<std::string> chosen;
    tray.on_menu_event([&](const std::string& id) {
        EXPECT_TRUE(l.loop.is_main_thread());
        chosen.push_back(id);
    });
    using Item = ws::TrayMenuItem;
    EXPECT_FALSE(tray.create({}, {Item::item("a", "A"), Item::item("a", "again")}).ok());
    ws::TrayIcon icon;
    icon.tooltip = "Keyloft";
    icon.icon_is_template = true;
    ASSERT_TRUE(tray.create(icon, {Item::item("status", "Keyloft", false), Item::separator_item(),
                                   Item::item("pause", "暂停全部改键"), Item::item("quit", "退出")})
                    .ok());
    EXPECT_FALSE(tray.create(icon, {}).ok());
    ASSERT_TRUE(tray.set_item_text("status", "Keyloft · 正在生效 3 项").ok());
    EXPECT_FALSE(tray.set_item_text("nope", "x").ok());
    EXPECT_FALSE(tray.choose("status").ok());  // disabled
    EXPECT_FALSE(tray.choose("").ok());        // separator
    ASSERT_TRUE(tray.choose("pause").ok());
    ASSERT_TRUE(tray.choose("quit").ok());
    l.settle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"pause", "quit"}));
    EXPECT_EQ(tray.describe(),
              "tray main: tooltip \"Keyloft\" template\n"
              "  Keyloft · 正在生效 3 项 (status) (off)\n"
              "  ----\n"
              "  暂停全部改键 (pause)\n"
              "  退出 (quit)\n");
}

}  // namespace
