// The settings window at start-up and the debounced saving of its size, in virtual time.
#include "lib/main_window.h"

#include <gtest/gtest.h>

#include "platform/sim/recording_shell.h"
#include "platform/sim/virtual_clock.h"
#include "tests/support/temp_dir.h"

namespace tessel_lib {
namespace {

namespace webshell = tessel_platform::webshell;
using std::chrono::milliseconds;

class MainWindowTest : public testing::Test {
  protected:
    // The body runs after all members are built, so the window is created when MainWindow already
    // exists. EXPECT_TRUE is used because ASSERT macros return from the function, which a
    // constructor does not allow.
    MainWindowTest() {
        webshell::Monitor monitor;
        monitor.name = "Built-in";
        monitor.size = {2880, 1800};
        monitor.work_position = {0, 50};
        monitor.work_size = {2880, 1750};
        monitor.scale_factor = 2;
        windows.set_monitors({monitor});
        webshell::WindowConfig config;
        config.inner_size = {1120, 780};
        config.min_inner_size = webshell::LogicalSize{760, 560};
        config.visible = false;
        EXPECT_TRUE(windows.create(config));
    }

    std::string saved() const {
        return home.read("Library/Application Support/com.brindle.tessel/window-size.json");
    }
    // The size must be set before the event is sent: the event is given only a kind and a label,
    // so the size that gets saved has to come from the window itself.
    void resize(double w, double h) {
        ASSERT_TRUE(windows.set_inner_size("main", {w, h}));
        webshell::WindowEvent event(webshell::WindowEventKind::Resized, "main");
        window.on_main_resized(event);
    }

    // Declaration order matters, since members are built from top to bottom and destroyed in
    // reverse: windows needs main_thread, and window needs windows, emitter, clock and home.
    tessel_test::TempDir home;
    std::shared_ptr<tessel_platform::VirtualClock> clock =
        std::make_shared<tessel_platform::VirtualClock>();
    tessel_platform::sim::QueuedMainThread main_thread;
    tessel_platform::sim::RecordingEmitter emitter;
    webshell::Windows windows{main_thread};
    MainWindow window{windows, emitter, clock, home.env(), [] {}};
};

TEST_F(MainWindowTest, StartsCentredAtTheSavedSizeFittedToTheWorkArea) {
    home.write("Library/Application Support/com.brindle.tessel/window-size.json",
               R"({"width": 1500, "height": 900})");
    window.restore_window_size();
    auto state = *windows.state("main");
    // 1440 x 875 logical work area: 1500 wide is cut to 1400, 900 high to 835.
    EXPECT_EQ(state.inner_size, (webshell::PhysicalSize{2800, 1670}));
    // Both positions are physical. The width leaves 2880 - 2800 = 80 pixels, half on each side;
    // the height leaves 1750 - 1670 = 80, so the top is 40 below the work area's start at 50.
    EXPECT_EQ(state.outer_position.x, 40);
    EXPECT_EQ(state.outer_position.y, 50 + (875 - 835));
}

TEST_F(MainWindowTest, ResizesAreSavedOnce500msAfterTheLastAndOnlyAfterSettling) {
    window.restore_window_size();
    resize(1200, 800);  // the start-up layout: never saved
    clock->advance(milliseconds(1499));
    EXPECT_FALSE(window.size_settled());
    clock->advance(milliseconds(1));
    EXPECT_TRUE(window.size_settled());
    EXPECT_EQ(saved(), "");

    // Each gap of 16 ms is shorter than the 500 ms delay, so every resize restarts the wait. The
    // last one, at i = 99, sets 1099 x 799.
    for (int i = 0; i < 100; ++i) {  // a drag of 1.6 s
        resize(1000 + i, 700 + i);
        clock->advance(milliseconds(16));
    }
    EXPECT_EQ(saved(), "");
    // The loop already advanced 16 ms after the last resize, so this reaches 499 ms and the next
    // step exactly 500.
    clock->advance(milliseconds(499 - 16));
    EXPECT_EQ(saved(), "");
    clock->advance(milliseconds(1));
    EXPECT_EQ(saved(), "{\n  \"width\": 1099.0,\n  \"height\": 799.0\n}");
    EXPECT_EQ(clock->pending_timers(), 0u);  // one timer, not one per resize

    // A resize that ends full screen writes nothing.
    resize(1300, 900);
    ASSERT_TRUE(windows.set_fullscreen("main", true));
    // 600 ms is past the save delay, so the unchanged text shows that 1300 x 900 was dropped and
    // not merely still waiting.
    clock->advance(milliseconds(600));
    EXPECT_EQ(saved(), "{\n  \"width\": 1099.0,\n  \"height\": 799.0\n}");
}

TEST_F(MainWindowTest, WithoutAMonitorTheConfiguredSizeStays) {
    // With neither a monitor nor a cursor position there is no work area to fit to. Settling must
    // still finish after 1500 ms.
    windows.set_monitors({});
    windows.set_cursor(std::nullopt);
    window.restore_window_size();
    EXPECT_EQ(windows.state("main")->config.inner_size, (webshell::LogicalSize{1120, 780}));
    clock->advance(milliseconds(1500));
    EXPECT_TRUE(window.size_settled());
}

}  // namespace
}  // namespace tessel_lib
