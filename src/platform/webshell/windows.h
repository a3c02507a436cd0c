// The windows of the desktop shell stand-in, by label, on a simulated desktop of monitors.
// Every operation is safe from any thread (the model is guarded by one mutex); window-event
// handlers always run on the main thread, like on the real desktop.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/shell.h"
#include "platform/webshell/window.h"

namespace tessel_platform::webshell {

// One 1512 x 982-point screen at scale 2 with a 25-point menu bar, the default desktop.
std::vector<Monitor> default_monitors();

class Windows {
  public:
    // Told about windows that appear, are shown, or go away (the page host listens).
    struct Observer {
        std::function<void(const WindowConfig&)> created;
        std::function<void(const std::string& label)> shown;
        std::function<void(const std::string& label)> destroyed;
    };

    explicit Windows(MainThread& main_thread, std::vector<Monitor> monitors = default_monitors());
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    void set_observer(Observer observer);

    // Builds a window from its configuration; fails when the label is taken or empty.
    Result<void> create(const WindowConfig& config);
    bool exists(std::string_view label) const;
    std::vector<std::string> labels() const;
    std::optional<WindowState> state(std::string_view label) const;

    Result<void> show(std::string_view label);
    Result<void> hide(std::string_view label);
    Result<void> set_focus(std::string_view label);
    Result<void> minimize(std::string_view label);
    Result<void> unminimize(std::string_view label);
    Result<void> set_maximized(std::string_view label, bool on);
    Result<void> toggle_maximize(std::string_view label);
    Result<void> set_fullscreen(std::string_view label, bool on);
    Result<void> set_title(std::string_view label, std::string title);
    // Sizes are kept within the window's minimum and maximum inner size.
    Result<void> set_inner_size(std::string_view label, LogicalSize size);
    Result<void> set_position(std::string_view label, LogicalPosition position);
    Result<void> set_position(std::string_view label, PhysicalPosition position);
    Result<void> center(std::string_view label);
    Result<void> start_dragging(std::string_view label);
    // Destroys the window without asking (a close request goes through request_close).
    Result<void> destroy(std::string_view label);

    Result<bool> is_visible(std::string_view label) const;
    Result<bool> is_focused(std::string_view label) const;
    Result<bool> is_minimized(std::string_view label) const;
    Result<bool> is_maximized(std::string_view label) const;
    Result<bool> is_fullscreen(std::string_view label) const;
    Result<PhysicalSize> inner_size(std::string_view label) const;
    Result<PhysicalSize> outer_size(std::string_view label) const;
    Result<PhysicalPosition> outer_position(std::string_view label) const;
    Result<double> scale_factor(std::string_view label) const;
    // The monitor that holds the window's top-left corner (or the nearest one).
    Result<std::optional<Monitor>> current_monitor(std::string_view label) const;

    std::vector<Monitor> monitors() const;
    std::optional<Monitor> primary_monitor() const;
    std::optional<Monitor> monitor_from_point(double x, double y) const;  // physical pixels
    std::optional<PhysicalPosition> cursor_position() const;

    void set_activation_policy(ActivationPolicy policy);
    ActivationPolicy activation_policy() const;
    bool dock_visible() const { return activation_policy() == ActivationPolicy::Regular; }

    // Handlers run on the main thread, in the order registered.
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler);

    // What a person does to the windows and the desktop (tests and the stdin driver).
    // Each fires its window events on the main thread; the call itself does not wait.
    Result<void> user_resize(std::string_view label, LogicalSize size);
    Result<void> user_move(std::string_view label, PhysicalPosition position);
    Result<void> user_close(std::string_view label);  // a close request; handlers may prevent it
    void set_cursor(std::optional<PhysicalPosition> position);
    void set_monitors(std::vector<Monitor> monitors);

    // One line per window plus the Dock state, for printing.
    std::string describe() const;

  private:
    struct Window;
    Window* find(std::string_view label);
    const Window* find(std::string_view label) const;
    template <typename F>
    Result<void> change(std::string_view label, F&& f);
    void fire(std::string_view label, WindowEvent event);
    std::optional<Monitor> monitor_of(const Window& w) const;
    double scale_of(const Window& w) const;
    void resize_locked(Window& w, LogicalSize size);

    MainThread& main_thread_;
    mutable std::mutex mutex_;
    std::vector<Monitor> monitors_;
    std::optional<PhysicalPosition> cursor_;
    std::map<std::string, Window, std::less<>> windows_;
    std::map<std::string, std::vector<WindowEventHandler>, std::less<>> handlers_;
    ActivationPolicy policy_ = ActivationPolicy::Regular;
    Observer observer_;
};

}  // namespace tessel_platform::webshell
