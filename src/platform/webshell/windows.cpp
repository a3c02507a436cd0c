/*
 * Simulates desktop windows as records keyed by label, changed and read under one mutex. A change
 * is made under the lock and reported after its release: observer callbacks run directly on the
 * calling thread, while window-event handlers are posted to the main thread by fire, so both may
 * call back into this class. A person's close request goes from user_close through fire to the
 * handlers, and ends in destroy unless one of them prevents it. Public methods lock for
 * themselves; find, monitor_of, scale_of and resize_locked expect the caller to hold the lock.
 */
#include "platform/webshell/windows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tessel_platform::webshell {

namespace {

// In logical points: at scale 2 it adds 56 pixels to the outer height.
constexpr double kTitleBarPoints = 28;  // height of a visible title bar

// Clamped before the cast, because converting a double outside the integer's range is undefined.
// NaN and infinities become 0.
std::int32_t to_pixels(double v) {
    if (!std::isfinite(v)) return 0;
    double r = std::round(v);
    r = std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                   double(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(r);
}

// A window side is at least 1 pixel, also for zero, negative or non-finite input; the cap of 1e9
// fits the 32-bit result.
std::uint32_t to_extent(double v) {
    if (!std::isfinite(v) || v < 1) return 1;
    return static_cast<std::uint32_t>(std::min(std::round(v), 1e9));
}

// The right and bottom edges are excluded, so monitors side by side share no point: with x 0 and
// width 3024, 3023 is inside and 3024 is not.
bool contains(const Monitor& m, double x, double y) {
    return x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
           y < m.position.y + double(m.size.height);
}

Error no_window(std::string_view label) {
    return error(fmt::format("no window \"{}\"", label));
}

}  // namespace

std::vector<Monitor> default_monitors() {
    // 1512 x 982 points at scale 2, menu bar 25 points, no Dock reserve.
    return {Monitor{"Built-in Retina Display", {0, 0}, {3024, 1964}, {0, 50}, {3024, 1914}, 2.0}};
}

// The live state of a window. config keeps the values it was created with, except the title, which
// set_title updates. maximized and fullscreen are flags only: setting them leaves position and
// inner alone.
struct Windows::Window {
    WindowConfig config;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    PhysicalPosition position;  // outer, top-left
    PhysicalSize inner;
    std::uint64_t drags = 0;
};

Windows::Windows(MainThread& main_thread, std::vector<Monitor> monitors)
    : main_thread_(main_thread), monitors_(std::move(monitors)) {}

// Defined here because destroying the stored windows needs the complete Window type, which the
// header only declares.
Windows::~Windows() = default;

void Windows::set_observer(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

Windows::Window* Windows::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

const Windows::Window* Windows::find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

// The monitor is the one holding the outer top-left corner, however little of the window lies on
// it. A corner off every screen falls back to the first monitor, which counts as the primary; only
// an empty list gives nullopt.
std::optional<Monitor> Windows::monitor_of(const Window& w) const {
    for (const auto& m : monitors_)
        if (contains(m, w.position.x, w.position.y)) return m;
    if (monitors_.empty()) return std::nullopt;
    return monitors_.front();
}

double Windows::scale_of(const Window& w) const {
    auto m = monitor_of(w);
    return m ? m->scale_factor : 1.0;
}

// Limits are in logical points, so they apply before scaling: width 800 with a minimum of 900 at
// scale 2 becomes 1800 pixels. The maximum is applied last and wins if the two conflict. The scale
// depends on w.position, which must therefore be set first.
void Windows::resize_locked(Window& w, LogicalSize size) {
    const auto& c = w.config;
    if (c.min_inner_size) {
        size.width = std::max(size.width, c.min_inner_size->width);
        size.height = std::max(size.height, c.min_inner_size->height);
    }
    if (c.max_inner_size) {
        size.width = std::min(size.width, c.max_inner_size->width);
        size.height = std::min(size.height, c.max_inner_size->height);
    }
    double s = scale_of(w);
    w.inner = {to_extent(size.width * s), to_extent(size.height * s)};
}

Result<void> Windows::create(const WindowConfig& config) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        if (config.label.empty()) return error("a window needs a label");
        if (find(config.label))
            return error(fmt::format("a window labelled \"{}\" already exists", config.label));
        // The record starts hidden and unfocused whatever the config says; show and set_focus
        // below bring it to the configured state and report it.
        Window w;
        w.config = config;
        w.maximized = config.maximized;
        w.fullscreen = config.fullscreen;
        // With no window placed yet, the first monitor supplies the scale for the logical
        // position.
        auto primary = monitors_.empty() ? std::optional<Monitor>{} : monitors_.front();
        double s = primary ? primary->scale_factor : 1.0;
        if (config.position) {
            w.position = {to_pixels(config.position->x * s), to_pixels(config.position->y * s)};
        } else if (primary) {
            // 40 points in from the work area's corner: on the default monitor 40 * 2 = 80 pixels,
            // so (80, 130).
            w.position = {primary->work_position.x + to_pixels(40 * s),
                          primary->work_position.y + to_pixels(40 * s)};
        }
        resize_locked(w, config.inner_size);
        auto [it, _] = windows_.emplace(config.label, std::move(w));
        // Centring needs the final pixel size, so it follows the resize, and it overrides a
        // configured position. 800 x 600 points on the default monitor are 1600 x 1200 pixels,
        // which gives x = (3024 - 1600) / 2 = 712 and y = 50 + (1914 - 1200) / 2 = 407. The sizes
        // become doubles first, so a window larger than the work area gets a negative offset
        // instead of an unsigned wrap.
        if (config.center && primary) {
            Window& made = it->second;
            made.position = {
                primary->work_position.x +
                    to_pixels((double(primary->work_size.width) - double(made.inner.width)) / 2),
                primary->work_position.y +
                    to_pixels((double(primary->work_size.height) - double(made.inner.height)) / 2)};
        }
        // Copied so that the callbacks can run after the lock is released.
        observer = observer_;
    }
    // created is reported before shown. The callback may already destroy the window; the results
    // below are dropped and create still succeeds.
    if (observer.created) observer.created(config);
    if (config.visible) {
        (void)show(config.label);
        // Only for a visible window, since set_focus would make a hidden one visible.
        if (config.focused) (void)set_focus(config.label);
    }
    return {};
}

bool Windows::exists(std::string_view label) const {
    std::lock_guard lock(mutex_);
    return find(label) != nullptr;
}

// A snapshot: a label in it may be gone by the time the caller uses it.
std::vector<std::string> Windows::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_)
        out.push_back(label);
    return out;
}

std::optional<WindowState> Windows::state(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Window* w = find(label);
    if (!w) return std::nullopt;
    WindowState st;
    st.config = w->config;
    st.visible = w->visible;
    st.focused = w->focused;
    st.minimized = w->minimized;
    st.maximized = w->maximized;
    st.fullscreen = w->fullscreen;
    st.outer_position = w->position;
    st.inner_size = w->inner;
    // Worked out from the current position and monitors rather than stored, so it follows moves
    // and set_monitors.
    st.scale_factor = scale_of(*w);
    // Only a visible title bar on a decorated window makes the outer size differ: 1600 x 1200
    // pixels at scale 2 become 1600 x 1256. The other title bar styles add nothing.
    st.outer_size = w->inner;
    if (w->config.decorations && w->config.title_bar_style == TitleBarStyle::Visible)
        st.outer_size.height += to_extent(kTitleBarPoints * st.scale_factor);
    st.drags = w->drags;
    return st;
}

// Runs f on the window with mutex_ held, so f should only touch fields and carry out what the
// caller needs; observers and events come after change has returned.
template <typename F>
Result<void> Windows::change(std::string_view label, F&& f) {
    std::lock_guard lock(mutex_);
    Window* w = find(label);
    if (!w) return no_window(label);
    f(*w);
    return {};
}

// The observer is told on each successful call, even if the window was already visible.
Result<void> Windows::show(std::string_view label) {
    auto r = change(label, [](Window& w) { w.visible = true; });
    if (!r) return r;
    std::function<void(const std::string&)> shown;
    {
        std::lock_guard lock(mutex_);
        shown = observer_.shown;
    }
    if (shown) shown(std::string(label));
    return {};
}

Result<void> Windows::hide(std::string_view label) {
    bool lost_focus = false;
    auto r = change(label, [&](Window& w) {
        // Read before it is cleared, so that the event is fired only if the window really had
        // focus. No other window receives the focus in its place.
        lost_focus = w.focused;
        w.visible = false;
        w.focused = false;
    });
    if (r && lost_focus) {
        WindowEvent e(WindowEventKind::Focused, std::string(label));
        e.focused = false;
        fire(label, std::move(e));
    }
    return r;
}

// The one place that sets focused to true. It clears the flag on the other windows under the same
// lock, so at most one window has the focus.
Result<void> Windows::set_focus(std::string_view label) {
    std::vector<std::string> blurred;
    bool gained = false;
    {
        std::lock_guard lock(mutex_);
        Window* w = find(label);
        if (!w) return no_window(label);
        // A window that cannot take focus is left wholly unchanged, not even shown, and the call
        // still succeeds.
        if (!w->config.focusable) return {};
        w->visible = true;
        w->minimized = false;
        // Focusing the window that already has the focus fires nothing.
        gained = !w->focused;
        w->focused = true;
        for (auto& [other, ow] : windows_) {
            if (other != label && ow.focused) {
                ow.focused = false;
                blurred.push_back(other);
            }
        }
    }
    // Losses are posted before the gain, each to the handlers of its own window.
    for (const auto& other : blurred) {
        WindowEvent e(WindowEventKind::Focused, other);
        e.focused = false;
        fire(other, std::move(e));
    }
    if (gained) {
        WindowEvent e(WindowEventKind::Focused, std::string(label));
        e.focused = true;
        fire(label, std::move(e));
    }
    return {};
}

Result<void> Windows::minimize(std::string_view label) {
    return change(label, [](Window& w) {
        w.minimized = true;
        w.focused = false;
    });
}

// Focus dropped by minimize does not come back here; set_focus both restores the window and
// focuses it.
Result<void> Windows::unminimize(std::string_view label) {
    return change(label, [](Window& w) { w.minimized = false; });
}

Result<void> Windows::set_maximized(std::string_view label, bool on) {
    return change(label, [on](Window& w) { w.maximized = on; });
}

Result<void> Windows::toggle_maximize(std::string_view label) {
    return change(label, [](Window& w) {
        // A window that is not maximizable can still leave the maximized state but not enter it.
        // set_maximized has no such check.
        if (w.config.maximizable || w.maximized) w.maximized = !w.maximized;
    });
}

Result<void> Windows::set_fullscreen(std::string_view label, bool on) {
    return change(label, [on](Window& w) { w.fullscreen = on; });
}

Result<void> Windows::set_title(std::string_view label, std::string title) {
    return change(label, [&](Window& w) { w.config.title = std::move(title); });
}

// The event carries the size after limits and scaling, not the one asked for, and is fired even if
// nothing changed.
Result<void> Windows::set_inner_size(std::string_view label, LogicalSize size) {
    PhysicalSize now;
    auto r = change(label, [&](Window& w) {
        resize_locked(w, size);
        now = w.inner;
    });
    if (!r) return r;
    WindowEvent e(WindowEventKind::Resized, std::string(label));
    e.size = now;
    fire(label, std::move(e));
    return {};
}

Result<void> Windows::set_position(std::string_view label, PhysicalPosition position) {
    // The pixel size stays as it is, so a move to a monitor with another scale changes the
    // window's size in points.
    auto r = change(label, [&](Window& w) { w.position = position; });
    if (!r) return r;
    WindowEvent e(WindowEventKind::Moved, std::string(label));
    e.position = position;
    fire(label, std::move(e));
    return {};
}

// At a primary scale of 2, (100, 50) becomes (200, 100). The lock is released before the physical
// overload is called, which takes it again.
Result<void> Windows::set_position(std::string_view label, LogicalPosition position) {
    double s;
    {
        std::lock_guard lock(mutex_);
        const Window* w = find(label);
        if (!w) return no_window(label);
        // Logical desktop coordinates take the primary monitor's scale, as the desktop does.
        s = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
    }
    return set_position(label,
                        PhysicalPosition{to_pixels(position.x * s), to_pixels(position.y * s)});
}

// Centres the inner size on the monitor the window is on, whereas create uses the primary one. If
// the window is destroyed between the two locked steps, set_position reports it as unknown.
Result<void> Windows::center(std::string_view label) {
    PhysicalPosition target;
    {
        std::lock_guard lock(mutex_);
        const Window* w = find(label);
        if (!w) return no_window(label);
        auto m = monitor_of(*w);
        if (!m) return error("no monitor to centre on");
        target = {m->work_position.x +
                      to_pixels((double(m->work_size.width) - double(w->inner.width)) / 2),
                  m->work_position.y +
                      to_pixels((double(m->work_size.height) - double(w->inner.height)) / 2)};
    }
    return set_position(label, target);
}

Result<void> Windows::start_dragging(std::string_view label) {
    return change(label, [](Window& w) { ++w.drags; });
}

Result<void> Windows::destroy(std::string_view label) {
    std::function<void(const std::string&)> destroyed;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return no_window(label);
        // The record goes before anyone is told, so callbacks no longer find the window and its
        // label is free for a new one.
        windows_.erase(it);
        destroyed = observer_.destroyed;
    }
    // Must run for each destroyed window, since this event also makes fire drop the handlers kept
    // under the label.
    fire(label, WindowEvent(WindowEventKind::Destroyed, std::string(label)));
    if (destroyed) destroyed(std::string(label));
    return {};
}

// Each query reads under the lock and returns a copy, or an error for an unknown label.
#define TESSEL_WINDOW_QUERY(name, type, expr)                  \
    Result<type> Windows::name(std::string_view label) const { \
        std::lock_guard lock(mutex_);                          \
        const Window* w = find(label);                         \
        if (!w) return no_window(label);                       \
        return type(expr);                                     \
    }

TESSEL_WINDOW_QUERY(is_visible, bool, w->visible)
TESSEL_WINDOW_QUERY(is_focused, bool, w->focused)
TESSEL_WINDOW_QUERY(is_minimized, bool, w->minimized)
TESSEL_WINDOW_QUERY(is_maximized, bool, w->maximized)
TESSEL_WINDOW_QUERY(is_fullscreen, bool, w->fullscreen)
TESSEL_WINDOW_QUERY(inner_size, PhysicalSize, w->inner)
TESSEL_WINDOW_QUERY(outer_position, PhysicalPosition, w->position)
TESSEL_WINDOW_QUERY(scale_factor, double, scale_of(*w))
#undef TESSEL_WINDOW_QUERY

Result<PhysicalSize> Windows::outer_size(std::string_view label) const {
    // Goes through state to keep the title bar rule in one place; state locks by itself, so no
    // lock is taken here.
    auto st = state(label);
    if (!st) return no_window(label);
    return st->outer_size;
}

// Two kinds of absence: an unknown label is an error, while a desktop without monitors gives a
// successful but empty optional.
Result<std::optional<Monitor>> Windows::current_monitor(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const Window* w = find(label);
    if (!w) return no_window(label);
    return monitor_of(*w);
}

std::vector<Monitor> Windows::monitors() const {
    std::lock_guard lock(mutex_);
    return monitors_;
}

std::optional<Monitor> Windows::primary_monitor() const {
    std::lock_guard lock(mutex_);
    if (monitors_.empty()) return std::nullopt;
    return monitors_.front();
}

// Unlike monitor_of, a point off every screen gives nullopt and not the primary monitor.
std::optional<Monitor> Windows::monitor_from_point(double x, double y) const {
    std::lock_guard lock(mutex_);
    for (const auto& m : monitors_)
        if (contains(m, x, y)) return m;
    return std::nullopt;
}

std::optional<PhysicalPosition> Windows::cursor_position() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

void Windows::set_activation_policy(ActivationPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

ActivationPolicy Windows::activation_policy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

// Handlers add up and are called in the order they were registered. The window must exist already.
Result<void> Windows::on_window_event(std::string_view label, WindowEventHandler handler) {
    std::lock_guard lock(mutex_);
    if (!find(label)) return no_window(label);
    handlers_[std::string(label)].push_back(std::move(handler));
    return {};
}

// Call without holding mutex_, which is locked here.
void Windows::fire(std::string_view label, WindowEvent event) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find(label);
        // A copy, so a handler registered after this point does not see this event.
        if (it != handlers_.end()) handlers = it->second;
        // Dropped only after the copy, so the handlers still get this last event, while a later
        // window with the same label starts without them.
        if (event.kind() == WindowEventKind::Destroyed && it != handlers_.end())
            handlers_.erase(it);
    }
    bool closing = event.kind() == WindowEventKind::CloseRequested;
    // A close request goes on even without handlers, because destroying the window is its default
    // outcome.
    if (handlers.empty() && !closing) return;
    // The handlers share one event, passed by reference, so a single prevent_close is enough; the
    // remaining handlers still run. The lambda is mutable because they may change the event.
    main_thread_.post(
        [this, handlers = std::move(handlers), event = std::move(event), closing]() mutable {
            for (auto& h : handlers)
                h(event);
            // Decided only after the last handler. If the window is already gone, destroy fails
            // and its result is dropped.
            if (closing && !event.close_prevented()) (void)destroy(event.label());
        });
}

// Only a person is bound by resizable; the program can still call set_inner_size. The size limits
// hold for both.
Result<void> Windows::user_resize(std::string_view label, LogicalSize size) {
    {
        std::lock_guard lock(mutex_);
        const Window* w = find(label);
        if (!w) return no_window(label);
        if (!w->config.resizable)
            return error(fmt::format("window \"{}\" is not resizable", label));
    }
    return set_inner_size(label, size);
}

Result<void> Windows::user_move(std::string_view label, PhysicalPosition position) {
    return set_position(label, position);
}

// Success means the request was made, not that the window closed: handlers decide that later on
// the main thread.
Result<void> Windows::user_close(std::string_view label) {
    {
        std::lock_guard lock(mutex_);
        const Window* w = find(label);
        if (!w) return no_window(label);
        if (!w->config.closable) return error(fmt::format("window \"{}\" is not closable", label));
    }
    fire(label, WindowEvent(WindowEventKind::CloseRequested, std::string(label)));
    return {};
}

void Windows::set_cursor(std::optional<PhysicalPosition> position) {
    std::lock_guard lock(mutex_);
    cursor_ = position;
}

// Windows keep their pixel positions and sizes; their scale and monitor are looked up afresh from
// the new list.
void Windows::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
}

// Takes no lock of its own around the loop, so the text may mix moments if windows change
// meanwhile.
std::string Windows::describe() const {
    std::vector<std::string> labels_now = labels();
    std::string out;
    for (const auto& label : labels_now) {
        auto st = state(label);
        // The window may have been destroyed since its label was listed.
        if (!st) continue;
        double s = st->scale_factor;
        // Sizes are turned back into points, 1600 pixels at scale 2 being 800, while the position
        // stays in pixels.
        out += fmt::format("window {}: {}{}{} {}x{}pt at ({}, {})px scale {} page {}\n", label,
                           st->visible ? "visible" : "hidden", st->focused ? " focused" : "",
                           st->minimized ? " minimized" : "", st->inner_size.width / s,
                           st->inner_size.height / s, st->outer_position.x, st->outer_position.y, s,
                           st->config.page);
    }
    out += fmt::format("dock: {}\n", dock_visible() ? "icon shown" : "no icon");
    return out;
}

}  // namespace tessel_platform::webshell
