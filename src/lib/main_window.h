// The settings window "main": created once, hidden, and never destroyed. Closing it only hides
// it (and drops the Dock icon); opening it again shows it. At start it is sized from the size
// the user last left it at and centred in the monitor's work area; afterwards every resize by
// the user is saved, debounced, to window-size.json.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/shell.h"
#include "platform/webshell/windows.h"
#include "window_size/window_size.h"

namespace tessel_lib {

inline constexpr std::string_view kMainWindowLabel = "main";

class MainWindow {
  public:
    // What closing the window ends: the recording, key-test and scroll-test modes and the
    // test guard.
    using EndTestModes = std::function<void()>;

    static constexpr tessel_platform::Duration kSettleTime = std::chrono::milliseconds(1500);
    static constexpr tessel_platform::Duration kSaveDelay = std::chrono::milliseconds(500);

    MainWindow(tessel_platform::webshell::Windows& windows, tessel_platform::EventEmitter& emitter,
               std::shared_ptr<tessel_platform::Clock> clock, tessel_platform::Environment env,
               EndTestModes end_test_modes);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // open_main_window: Dock icon back, then show, unminimize and focus the window.
    void open_main_window();
    // on_main_close_requested: keeps the window, ends the test modes, tells the page and hides.
    void on_main_close_requested(tessel_platform::webshell::WindowEvent& event);
    // restore_window_size: once, right after the window was built.
    void restore_window_size();
    // on_main_resized: a resize after the window settled is saved 500 ms after the last one.
    void on_main_resized(tessel_platform::webshell::WindowEvent& event);
    // save_window_size: writes the current size unless the window is in a special state.
    void save_window_size();

    bool size_settled() const { return settled_->load(); }

  private:
    std::optional<window_size::Monitor> choose_monitor() const;

    tessel_platform::webshell::Windows& windows_;
    tessel_platform::EventEmitter& emitter_;
    std::shared_ptr<tessel_platform::Clock> clock_;
    tessel_platform::Environment env_;
    EndTestModes end_test_modes_;

    // SIZE_SETTLED, shared with its timer.
    std::shared_ptr<std::atomic<bool>> settled_ = std::make_shared<std::atomic<bool>>(false);
    // RESIZE_GENERATION and the one pending save timer.
    std::atomic<std::uint64_t> resize_generation_{0};
    std::mutex timer_mutex_;
    std::optional<tessel_platform::TimerId> save_timer_;
    std::optional<tessel_platform::TimerId> settle_timer_;
};

}  // namespace tessel_lib
