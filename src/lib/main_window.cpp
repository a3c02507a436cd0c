/*
 * Turns window events and open requests into calls on the Windows interface, and carries the
 * window's size from one run to the next. restore_window_size places the window and starts a
 * settling timer. Until that timer fires on_main_resized drops what it gets; afterwards each
 * resize restarts a short save timer, whose callback ends in save_window_size. The two timer ids
 * share one mutex, while the settled flag and the resize counter are atomics read without it. If
 * restore_window_size is never called, the flag stays false and no resize is saved.
 */
#include "lib/main_window.h"

#include "lib/events.h"

namespace tessel_lib {

namespace webshell = tessel_platform::webshell;
using webshell::WindowEventKind;

namespace {

// Only widens the numbers to double. Nothing is divided by the scale factor here; it travels along
// as the third member for the placement code.
window_size::Monitor logical_monitor_of(const webshell::Monitor& m) {
    return {
        {double(m.position.x), double(m.position.y), double(m.size.width), double(m.size.height)},
        {double(m.work_position.x), double(m.work_position.y), double(m.work_size.width),
         double(m.work_size.height)},
        m.scale_factor};
}

}  // namespace

MainWindow::MainWindow(webshell::Windows& windows, tessel_platform::EventEmitter& emitter,
                       std::shared_ptr<tessel_platform::Clock> clock,
                       tessel_platform::Environment env, EndTestModes end_test_modes)
    : windows_(windows),
      emitter_(emitter),
      clock_(std::move(clock)),
      env_(std::move(env)),
      end_test_modes_(std::move(end_test_modes)) {}

MainWindow::~MainWindow() {
    std::lock_guard lock(timer_mutex_);
    if (save_timer_) clock_->cancel(*save_timer_);
    if (settle_timer_) clock_->cancel(*settle_timer_);
}

void MainWindow::open_main_window() {
    windows_.set_activation_policy(webshell::ActivationPolicy::Regular);
    // The activation policy is already changed by now, so it applies even when there is no window
    // to show.
    if (!windows_.exists(kMainWindowLabel)) return;
    (void)windows_.show(kMainWindowLabel);
    (void)windows_.unminimize(kMainWindowLabel);
    (void)windows_.set_focus(kMainWindowLabel);
}

void MainWindow::on_main_close_requested(webshell::WindowEvent& event) {
    if (event.kind() != WindowEventKind::CloseRequested) return;
    event.prevent_close();
    end_test_modes_();
    send_main_hidden(emitter_);
    if (windows_.exists(kMainWindowLabel)) (void)windows_.hide(kMainWindowLabel);
    windows_.set_activation_policy(webshell::ActivationPolicy::Accessory);
}

// The monitor under the cursor wins over the one the window is on; nullopt means neither could be
// found.
std::optional<window_size::Monitor> MainWindow::choose_monitor() const {
    if (auto cursor = windows_.cursor_position()) {
        if (auto under = windows_.monitor_from_point(cursor->x, cursor->y))
            return logical_monitor_of(*under);
    }
    auto current = windows_.current_monitor(kMainWindowLabel);
    // Two levels to check: the query itself may fail, or succeed and name no monitor.
    if (current && *current) return logical_monitor_of(**current);
    return std::nullopt;
}

void MainWindow::restore_window_size() {
    // Without a monitor the window keeps the size and place it was created with, but the settling
    // timer below still starts, so later resizes are saved.
    if (auto monitor = choose_monitor()) {
        auto placement =
            window_size::initial_placement(*monitor, window_size::load_saved_size(env_));
        (void)windows_.set_inner_size(kMainWindowLabel,
                                      {placement.size.width, placement.size.height});
        (void)windows_.set_position(
            kMainWindowLabel,
            webshell::LogicalPosition{placement.position.x, placement.position.y});
    }
    // The sizing of start-up and the page's first layout are not the user's doing.
    std::lock_guard lock(timer_mutex_);
    // The callback shares ownership of the flag and does not capture this, so it never touches the
    // window object.
    settle_timer_ = clock_->call_after(kSettleTime, [settled = settled_] { settled->store(true); });
}

void MainWindow::on_main_resized(webshell::WindowEvent& event) {
    if (event.kind() != WindowEventKind::Resized || !settled_->load()) return;
    std::uint64_t generation = ++resize_generation_;
    // One timer at a time: each resize moves the save to 500 ms after itself.
    std::lock_guard lock(timer_mutex_);
    if (save_timer_) clock_->cancel(*save_timer_);
    save_timer_ = clock_->call_after(kSaveDelay, [this, generation] {
        // Guards against a callback that cancel came too late for: after two quick resizes the
        // first callback holds 1, finds the counter at 2 and leaves the save to the second.
        if (resize_generation_.load() == generation) save_window_size();
    });
}

void MainWindow::save_window_size() {
    // A query that fails counts as "no", so an unknown state does not by itself mark the window as
    // minimized, maximized or full screen.
    auto yes = [](const tessel_platform::Result<bool>& r) { return r.ok() && r.value(); };
    window_size::WindowSnapshot snapshot;
    snapshot.minimized = yes(windows_.is_minimized(kMainWindowLabel));
    snapshot.maximized = yes(windows_.is_maximized(kMainWindowLabel));
    snapshot.fullscreen = yes(windows_.is_fullscreen(kMainWindowLabel));
    if (auto inner = windows_.inner_size(kMainWindowLabel))
        snapshot.inner_physical = window_size::Size{double(inner->width), double(inner->height)};
    if (auto scale = windows_.scale_factor(kMainWindowLabel)) snapshot.scale = *scale;
    if (auto size = window_size::size_to_save(snapshot)) window_size::write_saved_size(env_, *size);
}

}  // namespace tessel_lib
