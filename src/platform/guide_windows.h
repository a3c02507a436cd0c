// Windows, panels, screens and the window list, as the permission guide program uses them.
// Screen coordinates have their origin at the bottom left of the primary screen with y
// growing upwards; the window list alone reports bounds with a top-left origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel_platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double min_x() const { return x; }
    double min_y() const { return y; }
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    double mid_x() const { return x + width * 0.5; }
    double mid_y() const { return y + height * 0.5; }
    Size size() const { return {width, height}; }
    // Open intersection: rectangles that only touch do not intersect.
    bool intersects(const Rect& o) const {
        return x < o.max_x() && o.x < max_x() && y < o.max_y() && o.y < max_y();
    }
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect frame;
    Rect visible_frame;  // without the menu bar and the Dock
};

using WindowId = std::uint64_t;

enum class WindowKind { window, panel, borderless };
enum class WindowLevel { normal, floating };

// Style-mask bits of the platform, as the guide passes them.
namespace style_mask {
inline constexpr std::uint64_t borderless = 0;
inline constexpr std::uint64_t titled = 1u << 0;
inline constexpr std::uint64_t closable = 1u << 1;
inline constexpr std::uint64_t nonactivating_panel = 1u << 7;
inline constexpr std::uint64_t full_size_content_view = 1u << 15;
}  // namespace style_mask

// Collection-behaviour bits.
namespace collection {
inline constexpr std::uint64_t transient = 1u << 3;
inline constexpr std::uint64_t full_screen_auxiliary = 1u << 8;
}  // namespace collection

// Window-list option bits.
namespace window_list_option {
inline constexpr unsigned on_screen_only = 1u << 0;
inline constexpr unsigned exclude_desktop_elements = 1u << 4;
}  // namespace window_list_option

// Keys of one window-list entry (a dictionary of loosely typed values).
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowLayer = "kCGWindowLayer";
inline constexpr const char* kWindowBounds = "kCGWindowBounds";  // {"X","Y","Width","Height"}

struct WindowClass {
    WindowKind kind = WindowKind::window;
    std::uint64_t style_mask = 0;
    // A panel of the guide's strip never takes the keyboard; the guide window always may.
    bool can_become_key = true;
    // A short name for journals and test output ("guide", "strip", "flight").
    std::string role;
};

// How a window looks and behaves once created; everything here is fixed by its owner.
struct WindowStyle {
    WindowLevel level = WindowLevel::normal;
    std::string appearance;  // "" for the system's, "aqua" for the light one
    bool opaque = true;
    bool clear_background = false;
    bool has_shadow = true;
    bool ignores_mouse = false;
    bool hides_on_deactivate = false;
    bool released_when_closed = true;
    bool titlebar_transparent = false;
    bool title_hidden = false;
    bool movable_by_background = false;
    bool miniaturize_button = true;
    bool zoom_button = true;
    std::uint64_t collection_behavior = 0;
    std::uint32_t background_rgb = 0;  // 0xRRGGBB; meaningful unless clear_background
};

// One animation group: the window's frame and/or alpha move to their targets over the
// duration with an ease-in-ease-out timing. The caller runs its completion after the duration.
struct WindowAnimation {
    std::optional<Rect> frame;
    std::optional<double> alpha;
    std::chrono::milliseconds duration{0};
};

// What the pointer does over a window.
enum class MouseAction { down, dragged, up };

// A button (or other control) of a window's content as Accessibility lists it: its title and
// its frame in content coordinates (top-left origin, points).
struct Control {
    std::string title;
    Rect frame;
};

// A window's content view as the window system sees it: what it draws and how it takes the
// pointer. Points are in content coordinates with a top-left origin.
struct WindowContent {
    // The content drawn as a PNG at `scale` pixels per point; none when it cannot be drawn.
    std::function<std::optional<std::string>(double scale)> picture;
    // A short description of everything the picture shows: the window is drawn again only
    // when it changes, as a view marks itself for display.
    std::function<std::string()> look;
    std::function<void(MouseAction, Point)> mouse;
    // The visible controls, in drawing order.
    std::function<std::vector<Control>()> controls;
};

class GuideWindowServer {
  public:
    virtual ~GuideWindowServer() = default;

    // A new window, not shown. For the guide's windows the content rectangle is also the
    // frame (full-size content view, borderless panels).
    virtual WindowId create_window(const WindowClass& window_class, Rect content_rect) = 0;
    virtual void configure(WindowId id, const WindowStyle& style) = 0;
    // What the window shows, as a picture of this many pixels (the flight window).
    virtual void set_content_picture(WindowId id, Size pixels) = 0;
    // What the window shows, as a view that draws itself and takes the pointer.
    virtual void set_content(WindowId id, WindowContent content) = 0;
    // Called when the user closes the window with its close button, before it goes.
    virtual void set_will_close_handler(WindowId id, std::function<void()> handler) = 0;

    virtual Rect frame(WindowId id) const = 0;
    virtual void set_frame(WindowId id, Rect frame, bool animate) = 0;
    // Keeps the window's origin.
    virtual void set_content_size(WindowId id, Size size) = 0;
    // The window system's own centring on the main screen.
    virtual void center(WindowId id) = 0;
    virtual void animate(WindowId id, const WindowAnimation& animation) = 0;

    virtual void order_front(WindowId id) = 0;
    virtual void make_key_and_order_front(WindowId id) = 0;
    virtual void order_out(WindowId id) = 0;
    virtual bool is_visible(WindowId id) const = 0;
    virtual bool is_key(WindowId id) const = 0;
    virtual void set_alpha(WindowId id, double alpha) = 0;
    virtual double alpha(WindowId id) const = 0;

    // The primary screen first.
    virtual std::vector<Screen> screens() const = 0;
    // The screen that holds the key window, else the primary one.
    virtual std::optional<Screen> main_screen() const = 0;

    // The window list of every process, front to back, each entry a dictionary with the
    // kCGWindow* keys above (values as loosely typed as the system gives them); none when
    // the list cannot be had.
    virtual std::optional<nlohmann::json> window_list(unsigned options) const = 0;
};

}  // namespace tessel_platform
