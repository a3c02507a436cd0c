/*
 * Puts the shortcut overlay on screen in two halves that run on different threads. The calling
 * thread finds the front application, reads its menus, stores the record and posts the rest; the
 * main thread then builds the window if needed, places it, sends the record and shows it. The
 * engine's cheat flag is the shared sign that the sheet is still wanted, tested after the slow
 * read and again just before showing. Hiding is posted under the same lock as showing.
 */
#include "lib/cheat_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "engine/keys.h"
#include "lib/events.h"

namespace tessel_lib {

namespace webshell = tessel_platform::webshell;

namespace {

// Margins and largest sizes are in logical points, both sides together: 80 across leaves 40 left
// and 40 right.
constexpr double kMarginAcross = 80;
constexpr double kMarginDown = 140;
constexpr double kLargestWidth = 1060;
constexpr double kLargestHeight = 680;
constexpr double kCentre = 0.5;

// Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// the rest is clamped before the cast. -0.5 gives -1.
std::int32_t to_pixel(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);  // a half goes away from zero
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, kLow, kHigh));
}

// Values other than 1, 2 and 3, including 0, fall back to the plain ⌘.
std::string_view modifier_glyph(std::uint64_t modifier) {
    switch (modifier) {
        case 1:
            return "右边的 ⌘";
        case 2:
            return "⌃";
        case 3:
            return "⌥";
        default:
            return "⌘";
    }
}

// A combo holds the modifier flags above bit 16 and the key code in the low 16 bits. The glyphs
// are added in the usual macOS menu order, ⌃⌥⇧⌘, whatever order the keys were pressed in. A key
// named KeyK is shown as K and Digit1 as 1; a code without a name leaves the glyphs alone.
std::string combo_hint(std::uint64_t combo) {
    std::uint64_t flags = combo >> 16;
    std::string glyphs;
    if (flags & 0x40000) glyphs += "⌃";
    if (flags & 0x80000) glyphs += "⌥";
    if (flags & 0x20000) glyphs += "⇧";
    if (flags & 0x100000) glyphs += "⌘";
    std::string key;
    if (auto name = engine::key_name_of_code(static_cast<std::uint16_t>(combo & 0xFFFF))) {
        key = std::string(*name);
        if (key.size() >= 3 && key.starts_with("Key"))
            key.erase(0, 3);
        else if (key.size() >= 5 && key.starts_with("Digit"))
            key.erase(0, 5);
    }
    return fmt::format("再按一下 {}{} 或 Esc 关闭", glyphs, key);
}

}  // namespace

// Sizes are worked out in points and the position in physical pixels, hence the scale on the way
// back. A 2880 x 1800 monitor at scale 2 and origin 0,0 is 1440 x 900 points; the sheet gets 1060
// x 680 and goes to (1440 - 1060) / 2 * 2 = 380 and (900 - 680) / 2 * 2 = 220.
std::optional<CheatPlacement> cheat_placement(const webshell::Monitor& monitor) {
    double s = monitor.scale_factor;
    if (!std::isfinite(s) || s <= 0) return std::nullopt;
    double lw = monitor.size.width / s;
    double lh = monitor.size.height / s;
    double w = std::min(lw - kMarginAcross, kLargestWidth);
    double h = std::min(lh - kMarginDown, kLargestHeight);
    // Written as a negated comparison so that NaN is refused too, along with monitors no larger
    // than the margins.
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    double x = monitor.position.x + (lw - w) * kCentre * s;
    double y = monitor.position.y + (lh - h) * kCentre * s;
    return CheatPlacement{{w, h}, {to_pixel(x), to_pixel(y)}};
}

// A combo wins over the other two settings; hold and modifier count only when it is 0.
std::string cheat_close_hint(const engine::CheatSettings& settings) {
    if (settings.combo != 0) return combo_hint(settings.combo);
    if (!settings.hold)
        return fmt::format("再按一下 {} 或 Esc 关闭", modifier_glyph(settings.modifier));
    return fmt::format("松开 {} 关闭", modifier_glyph(settings.modifier));
}

webshell::WindowConfig cheat_window_config() {
    webshell::WindowConfig config;
    config.label = std::string(kCheatWindow);
    config.page = "cheat.html";
    config.title = std::string(kCheatTitle);
    config.create_at_start = false;
    // Only a starting size: place_window sets the real one for the monitor before each show, if it
    // can find it.
    config.inner_size = {kLargestWidth, kLargestHeight};
    config.resizable = false;
    config.decorations = false;
    // Stays hidden until open_cheat_window has placed it and sent the record, so it does not first
    // appear in the wrong place or with old content.
    config.visible = false;
    config.focused = false;
    config.focusable = false;
    config.always_on_top = true;
    config.visible_on_all_workspaces = true;
    // What the native settings give the window on the desktop: a see-through, shadowed panel.
    config.transparent = true;
    config.shadow = true;
    return config;
}

CheatWindow::CheatWindow(Links links) : links_(std::move(links)) {}

void CheatWindow::show_cheat_sheet() {
    {
        std::lock_guard lock(show_mutex_);
        if (showing_) {
            show_again_ = true;  // the thread that shows now does it once more when done
            return;
        }
        showing_ = true;
    }
    // show_once runs without show_mutex_, so other threads can leave their request meanwhile.
    // Three gestures during one read set the same flag and cost one more pass, not three.
    for (;;) {
        show_once();
        std::lock_guard lock(show_mutex_);
        // The request is tested and showing_ cleared under one lock; with a gap between them, a
        // show could leave its request with a thread that is about to return.
        if (!std::exchange(show_again_, false)) {
            showing_ = false;
            return;
        }
    }
}

void CheatWindow::show_once() {
    auto app = shortcuts::front_app_info(links_.workspace, links_.icon_of);
    if (!app) {
        links_.clear_cheat_flag();
        return;
    }
    auto groups = links_.shortcuts.app_shortcuts(app->pid);
    // Reading menus can take long enough for the sheet to be dismissed; the result is then thrown
    // away and the last stored record stays.
    if (!links_.cheat_flag()) return;
    CheatSheet sheet{std::move(*app), std::move(groups), cheat_close_hint(links_.settings())};

    std::lock_guard order(post_mutex_);
    links_.store(sheet);
    (void)links_.main_thread.post([this, sheet = std::move(sheet)] { open_cheat_window(sheet); });
}

void CheatWindow::hide_cheat_sheet() {
    // Taking the lock keeps a hide from slipping between a show's store and its post.
    std::lock_guard order(post_mutex_);
    (void)links_.main_thread.post([this] { hide_cheat_window(); });
}

// The window is built at the first show and reused afterwards, since hiding does not destroy it.
bool CheatWindow::ensure_window() {
    if (links_.windows.exists(kCheatWindow)) return true;
    return links_.create_window(cheat_window_config()).ok();
}

// Uses the monitor under the mouse pointer. If the pointer, monitor or placement cannot be had,
// the window keeps its size and place and is still shown.
void CheatWindow::place_window() {
    auto cursor = links_.windows.cursor_position();
    if (!cursor) return;
    auto monitor = links_.windows.monitor_from_point(cursor->x, cursor->y);
    if (!monitor) return;
    auto placement = cheat_placement(*monitor);
    if (!placement) return;
    (void)links_.windows.set_inner_size(kCheatWindow, placement->size);
    (void)links_.windows.set_position(kCheatWindow, placement->position);
}

// The flag is tested last because a dismissal may have come after the post; the window then stays
// hidden, although the page has received the record.
void CheatWindow::open_cheat_window(const CheatSheet& sheet) {
    if (!ensure_window()) {
        links_.clear_cheat_flag();
        return;
    }
    place_window();
    send_cheat_show(links_.emitter, sheet);
    // Shown without activating the application: the keys keep going to the front one.
    if (links_.cheat_flag()) (void)links_.windows.show(kCheatWindow);
}

void CheatWindow::hide_cheat_window() {
    if (links_.windows.exists(kCheatWindow)) (void)links_.windows.hide(kCheatWindow);
}

}  // namespace tessel_lib
