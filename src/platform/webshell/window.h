// Windows of the desktop shell stand-in: what a window is configured with, the screens it can
// sit on, and the events a person causes on it. Sizes follow the desktop convention: logical
// points are physical pixels divided by the monitor's scale factor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessel_platform::webshell {

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

enum class TitleBarStyle { Visible, Transparent, Overlay };

// Whether the application shows a Dock icon: regular (yes), accessory (no), prohibited (no,
// and never activated).
enum class ActivationPolicy { Regular, Accessory, Prohibited };

// How a window is built. Defaults are the shell's own; the application's context overrides
// what it needs.
struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";  // a page of the page set, without the leading "/"
    std::string title;
    bool create_at_start = true;  // false: the program builds the window itself
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    std::optional<LogicalPosition> position;
    bool center = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool decorations = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool shadow = true;
    bool drag_drop = true;
    bool link_preview = true;
    bool autofill = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool accept_first_mouse = false;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool operator==(const WindowConfig&) const = default;
};

// A screen of the simulated desktop; the work area leaves out the menu bar and the Dock.
struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale_factor = 1;
    bool operator==(const Monitor&) const = default;
};

// A snapshot of one window, for tests and printing.
struct WindowState {
    WindowConfig config;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    PhysicalPosition outer_position;
    PhysicalSize inner_size;
    PhysicalSize outer_size;
    double scale_factor = 1;
    std::uint64_t drags = 0;  // how often the page started a window drag
};

enum class WindowEventKind { Resized, Moved, Focused, CloseRequested, Destroyed };

// Handed to the window-event handlers on the main thread. For a close request a handler
// may keep the window open with prevent_close().
class WindowEvent {
  public:
    WindowEvent(WindowEventKind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

    WindowEventKind kind() const { return kind_; }
    const std::string& label() const { return label_; }
    PhysicalSize size;          // Resized: the new inner size
    PhysicalPosition position;  // Moved: the new outer position
    bool focused = false;       // Focused: gained (true) or lost (false)

    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

  private:
    WindowEventKind kind_;
    std::string label_;
    bool close_prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

}  // namespace tessel_platform::webshell
