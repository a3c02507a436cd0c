// The screen and the mouse of the guide's simulated machine in folder mode (guide_machine.h):
// the shown windows drawn into the folder, mouse actions read from it, and the System
// Settings that the guide's panes open.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "platform/ascii_space.h"
#include "platform/atomic_file.h"
#include "platform/json_number.h"
#include "platform/sim/guide_machine.h"
#include "platform/sim/seed_value.h"
#include "platform/utf8.h"

namespace tessel_platform::sim {

namespace {

namespace fs = std::filesystem;

constexpr int kSettingsPid = 8800;
constexpr double kScreenScale = 2.0;
// How far the row is dragged: past the three points that start a drag, into the list above.
constexpr double kDragDistance = 60;

std::optional<std::string> pane_kind(const std::string& url) {
    static const std::pair<const char*, const char*> kPanes[] = {
        {"Privacy_Accessibility", "accessibility"},
        {"Privacy_ListenEvent", "inputMonitoring"},
        {"Privacy_ScreenCapture", "screen"},
        {"Privacy_AllFiles", "fullDisk"},
    };
    for (const auto& [anchor, kind] : kPanes) {
        if (url.find(anchor) != std::string::npos) return kind;
    }
    return std::nullopt;
}

Point centre(const Rect& r) {
    return {r.mid_x(), r.mid_y()};
}

}  // namespace

void GuideMachine::tell(const std::string& line) const {
    if (dir_) append_line("effects.log", "guide: " + line);
}

void GuideMachine::mouse(WindowId id, MouseAction action, Point point) {
    SimWindow& w = at(id);
    static const char* names[] = {"down", "dragged", "up"};
    record({{"op", "mouse"},
            {"role", w.window_class.role},
            {"action", names[static_cast<int>(action)]},
            {"at", {point.x, point.y}}});
    if (w.visible && w.content && w.content->mouse) w.content->mouse(action, point);
}

void GuideMachine::attach_screen(GuideRunLoop& loop, Duration period) {
    if (!dir_) return;
    mouse_lines_.emplace(fs::path(*dir_) / "mouse.jsonl");
    // Mouse lines written before this process started were meant for an earlier one.
    mouse_lines_->skip_present();
    loop.every(period, [this] { refresh_screen(); });
}

void GuideMachine::refresh_screen() {
    if (!dir_) return;
    if (mouse_lines_) {
        for (const auto& line : mouse_lines_->take()) {
            if (line.too_long) {
                wrong_mouse_line(fmt::format("a line longer than {} bytes; it is left out",
                                             AppendedLines::kLongestLine));
            } else {
                mouse_line(line.text);
            }
        }
        if (!mouse_lines_->more_waiting()) end_wrong_mouse_lines();
    }
    for (const char* role : {"guide", "strip"}) {
        if (auto id = shown_with_role(role)) draw_window(*id);
    }
}

// A file filled with lines of the wrong shape would otherwise cost a report each, written
// while the clicks after them wait: the first few of a burst (what is read without pause) say
// what is wrong, and a count stands for the rest.
void GuideMachine::wrong_mouse_line(std::string_view what) {
    if (wrong_lines_.told < kWrongLinesTold) {
        ++wrong_lines_.told;
        tell("the mouse cannot do " + shown_text(lossy_utf8(what)));
    } else {
        ++wrong_lines_.untold;
    }
}

void GuideMachine::end_wrong_mouse_lines() {
    if (wrong_lines_.untold != 0) {
        tell(fmt::format("{} more {} of the wrong shape {} left out without a report each",
                         wrong_lines_.untold, wrong_lines_.untold == 1 ? "line" : "lines",
                         wrong_lines_.untold == 1 ? "was" : "were"));
    }
    wrong_lines_ = {};
}

std::optional<WindowId> GuideMachine::shown_with_role(const std::string& role) const {
    for (WindowId id : windows_with_role(role)) {
        if (at(id).visible) return id;
    }
    return std::nullopt;
}

// A line a person may have written by hand: anything of the wrong shape is reported, never
// taken on trust.
void GuideMachine::mouse_line(std::string_view text) {
    std::string_view trimmed = trim_ascii_space(text);
    if (trimmed.empty()) return;
    // No object: told without a parse, which for a flood of such lines is most of their cost.
    if (trimmed.front() != '{') return wrong_mouse_line(text);
    auto line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) return wrong_mouse_line(text);
    mouse_action(line);
}

namespace {

// Which of the buttons with a title a click means: the first unless the line counts; a count
// that is no whole number (2.0, "2") or that no int holds names none.
std::optional<int> nth_button(const nlohmann::json& line) {
    auto nth = line.find("nth");
    if (nth == line.end()) return 1;
    return lossless_integer<int>(*nth, FloatNumbers::Refused);
}

std::string shown_mouse_line(const nlohmann::json& line) {
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void GuideMachine::mouse_action(const nlohmann::json& line) {
    if (auto title = seed_value(line, "click", std::string()); !title.empty()) {
        auto nth = nth_button(line);
        if (!nth) return wrong_mouse_line(shown_mouse_line(line));
        return click_control(title, *nth);
    }
    auto guide = shown_with_role("guide");
    auto at = line.find("clickAt");
    if (at != line.end() && at->is_array() && at->size() == 2 && (*at)[0].is_number() &&
        (*at)[1].is_number()) {
        if (!guide) return tell("the permission guide's window is not shown");
        Point p{(*at)[0].get<double>(), (*at)[1].get<double>()};
        mouse(*guide, MouseAction::down, p);
        mouse(*guide, MouseAction::up, p);
        return;
    }
    if (seed_value(line, "drag", false)) return drag_into_settings();
    if (seed_value(line, "close", false)) {
        if (!guide) return tell("the permission guide's window is not shown");
        return user_close(*guide);
    }
    wrong_mouse_line(shown_mouse_line(line));
}

void GuideMachine::click_control(const std::string& title, int nth) {
    auto guide = shown_with_role("guide");
    const SimWindow* w = guide ? &at(*guide) : nullptr;
    if (!w || !w->content || !w->content->controls)
        return tell("the permission guide's window is not shown");
    std::string titles;
    int seen = 0;
    for (const Control& control : w->content->controls()) {
        titles += (titles.empty() ? "" : ", ") + control.title;
        if (control.title != title || ++seen != nth) continue;
        tell("click 「" + title + "」");
        mouse(*guide, MouseAction::down, centre(control.frame));
        mouse(*guide, MouseAction::up, centre(control.frame));
        return;
    }
    tell("no button 「" + title + "」 (number " + std::to_string(nth) +
         ") in the permission guide's window; it shows: " + titles);
}

void GuideMachine::drag_into_settings() {
    auto strip = shown_with_role("strip");
    const SimWindow* w = strip ? &at(*strip) : nullptr;
    std::vector<Control> controls;
    if (w && w->content && w->content->controls) controls = w->content->controls();
    if (controls.empty()) {
        return tell(
            "the drag strip is not shown: it comes over System Settings once a card "
            "is begun with 允许 or 开始设置");
    }
    std::size_t drags = drags_.size();
    Point from = centre(controls.front().frame);
    mouse(*strip, MouseAction::down, from);
    mouse(*strip, MouseAction::dragged, {from.x, from.y - kDragDistance / 2});
    mouse(*strip, MouseAction::dragged, {from.x, from.y - kDragDistance});
    mouse(*strip, MouseAction::up, {from.x, from.y - kDragDistance});
    if (drags_.size() == drags || drags_.back().operations_outside == 0)
        return tell("the drag did not start");
    if (!settings_pane_) return tell("dropped, but System Settings shows no permission list");
    fs::path file = fs::path(*dir_) / "permissions" / *settings_pane_;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file).flush();
    tell("Keyloft dropped into System Settings' list: " + *settings_pane_ + " granted");
}

void GuideMachine::draw_window(WindowId id) {
    const SimWindow& w = at(id);
    if (!w.content || !w.content->picture) return;
    const std::string& role = w.window_class.role;
    std::string look = w.content->look ? w.content->look() : std::string();
    if (!look.empty() && drawn_[role] == look) return;
    auto png = w.content->picture(kScreenScale);
    if (!png) return;
    drawn_[role] = look;
    fs::path folder = fs::path(*dir_) / "screen";
    fs::path file = folder / (role + ".png");
    std::error_code ec;
    fs::create_directories(folder, ec);
    bool first = !fs::exists(file, ec);
    if (!replace_file_atomically(file, *png)) return;
    if (first && role == "guide") {
        tell("the permission guide's window is drawn to " + file.string() +
             ", again whenever it changes; use it with `guide click <button>`, `guide drag`, "
             "`guide close`");
    }
}

void GuideMachine::open_settings_pane(const std::string& url) {
    settings_pane_ = pane_kind(url);
    bool running = std::any_of(running_.begin(), running_.end(), [](const RunningApp& a) {
        return a.bundle_id == "com.apple.systempreferences";
    });
    if (!running) running_.push_back({kSettingsPid, "com.apple.systempreferences"});
    frontmost_ = kSettingsPid;
    bool has_window = false;
    if (other_windows_.is_array()) {
        for (const auto& e : other_windows_)
            has_window |= seed_value(e, kWindowOwnerPID, 0) == kSettingsPid;
        if (!has_window) {
            other_windows_.push_back(
                {{kWindowOwnerPID, kSettingsPid},
                 {kWindowLayer, 0},
                 {kWindowBounds, {{"X", 380}, {"Y", 120}, {"Width", 715}, {"Height", 560}}}});
        }
    }
    tell("System Settings opens " + url);
}

}  // namespace tessel_platform::sim
