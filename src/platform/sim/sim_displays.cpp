/*
 * Answers questions about displays, desktops and windows from state that the setters shape, all of
 * it under one mutex. The methods ending in _locked, and find, expect the caller to hold that
 * mutex; report takes it itself and must be called with it free. The tree of desktops is built
 * anew from the displays at each call unless a replacement was set, and a move is checked against
 * that same tree before it changes where a window is.
 */
#include "platform/sim/sim_displays.h"

#include <algorithm>

#include <fmt/format.h>

namespace tessel_platform::sim {

using nlohmann::json;

SimDisplays::SimDisplays() {
    displays_.push_back(Display{1,
                                "37D8832A-2D66-02CA-B9F7-8F30A301B230",
                                {0, 0, 1512, 982},
                                2,
                                "内建视网膜显示器",
                                true,
                                {{1, "9A3F1C52-6B0E-4D7A-8C21-3E5B7F0D4A11"}}});
    window_numbers_.emplace("main", 101);
}

void SimDisplays::set_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimDisplays::set_displays(std::vector<Display> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

std::vector<SimDisplays::Display> SimDisplays::displays() const {
    std::lock_guard lock(mutex_);
    return displays_;
}

void SimDisplays::set_spaces_tree(std::optional<json> tree) {
    std::lock_guard lock(mutex_);
    // Assigning makes the outer optional hold a value even when `tree` is none, which is how
    // "answers nothing" differs from "never replaced". After this call the tree is no longer built
    // from displays_.
    tree_ = std::move(tree);
}

void SimDisplays::set_list_fails(bool fails) {
    std::lock_guard lock(mutex_);
    list_fails_ = fails;
}

void SimDisplays::set_window_number(const std::string& label, std::optional<std::int64_t> number) {
    std::lock_guard lock(mutex_);
    window_numbers_[label] = number;
}

void SimDisplays::set_moves_ignored(bool ignored) {
    std::lock_guard lock(mutex_);
    moves_ignored_ = ignored;
}

void SimDisplays::set_window_spaces(std::int32_t window, std::vector<std::int64_t> spaces) {
    std::lock_guard lock(mutex_);
    window_spaces_[window] = std::move(spaces);
}

std::vector<std::int64_t> SimDisplays::window_spaces(std::int32_t window) const {
    std::lock_guard lock(mutex_);
    return window_spaces_locked(window);
}

std::vector<std::int64_t> SimDisplays::window_spaces_locked(std::int32_t window) const {
    // An entry counts even when its list is empty: such a window is on no desktop. The main
    // display's first desktop stands in just for windows without an entry.
    if (auto it = window_spaces_.find(window); it != window_spaces_.end()) return it->second;
    auto main =
        std::find_if(displays_.begin(), displays_.end(), [](const Display& d) { return d.main; });
    if (main == displays_.end() || main->desktops.empty()) return {};
    return {main->desktops.front().id};
}

// The pointer leads into displays_, so it holds only as long as the caller keeps the mutex.
const SimDisplays::Display* SimDisplays::find(std::uint32_t id) const {
    for (const auto& display : displays_)
        if (display.id == id) return &display;
    return nullptr;
}

std::optional<std::vector<std::uint32_t>> SimDisplays::active_display_list() const {
    std::lock_guard lock(mutex_);
    if (list_fails_) return std::nullopt;
    std::vector<std::uint32_t> ids;
    for (const auto& display : displays_)
        ids.push_back(display.id);
    return ids;
}

std::uint32_t SimDisplays::main_display_id() const {
    std::lock_guard lock(mutex_);
    for (const auto& display : displays_)
        if (display.main) return display.id;
    // With no display marked main the first one stands in; 0 means there is none.
    return displays_.empty() ? 0 : displays_.front().id;
}

std::optional<std::string> SimDisplays::display_uuid(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const Display* display = find(id);
    return display ? display->uuid : std::nullopt;
}

DisplayRect SimDisplays::display_bounds(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const Display* display = find(id);
    return display ? display->bounds : DisplayRect{};
}

std::vector<ScreenDescription> SimDisplays::screens() const {
    std::lock_guard lock(mutex_);
    std::vector<ScreenDescription> screens;
    for (const auto& display : displays_)
        screens.push_back({display.id, display.name});
    return screens;
}

json SimDisplays::tree_locked() const {
    // A replacement of none becomes a JSON null here, which managed_display_spaces turns back into
    // no answer. A replacement that is itself null reads the same way.
    if (tree_) return tree_->value_or(json());
    json tree = json::array();
    for (const auto& display : displays_) {
        json spaces = json::array();
        for (const auto& desktop : display.desktops)
            spaces.push_back({{"type", 0}, {"ManagedSpaceID", desktop.id}, {"uuid", desktop.uuid}});
        json entry{{"Display Identifier", display.uuid.value_or("")}, {"Spaces", spaces}};
        // The first desktop counts as the current one; a display without desktops has no such key.
        if (!spaces.empty()) entry["Current Space"] = spaces.front();
        tree.push_back(std::move(entry));
    }
    return tree;
}

std::optional<json> SimDisplays::managed_display_spaces() const {
    std::lock_guard lock(mutex_);
    json tree = tree_locked();
    if (tree.is_null()) return std::nullopt;
    return tree;
}

bool SimDisplays::desktop_exists_locked(std::int64_t space) const {
    json tree = tree_locked();
    if (!tree.is_array()) return false;
    for (const auto& display : tree) {
        // A replaced tree can have any shape, so each level is checked before it is read. The
        // contains test must come first: operator[] on a const object has no defined result for a
        // missing key.
        if (!display.is_object() || !display.contains("Spaces") || !display["Spaces"].is_array())
            continue;
        for (const auto& desktop : display["Spaces"])
            if (desktop.is_object() && desktop.value("ManagedSpaceID", json()) == json(space))
                return true;
    }
    return false;
}

void SimDisplays::move_windows_to_managed_space(const std::vector<std::int32_t>& windows,
                                                std::int64_t space) {
    std::string ignored;
    {
        std::lock_guard lock(mutex_);
        // A move to a desktop the tree does not list changes nothing for any of the windows. One
        // that works replaces a window's whole list: a window on 1 and 2 that moves to 3 is then
        // on 3 alone.
        if (moves_ignored_ || !desktop_exists_locked(space))
            ignored = " ignored";
        else
            for (std::int32_t window : windows)
                window_spaces_[window] = {space};
    }
    // Reported once the mutex is free, since report locks it again. Ignored moves give a line too:
    // window 7 to desktop 3 reads "space-move 7 3" or "space-move 7 3 ignored".
    for (std::int32_t window : windows)
        report(fmt::format("space-move {} {}{}", window, space, ignored));
}

std::optional<json> SimDisplays::spaces_for_windows(
    int, const std::vector<std::int32_t>& windows) const {
    std::lock_guard lock(mutex_);
    json spaces = json::array();
    // Gathers the desktops without repeats, in the order first met: windows on {1, 2} and {2, 3}
    // give [1, 2, 3]. The mask has no influence.
    for (std::int32_t window : windows)
        for (std::int64_t space : window_spaces_locked(window))
            if (std::find(spaces.begin(), spaces.end(), json(space)) == spaces.end())
                spaces.push_back(space);
    return spaces;
}

std::optional<std::int64_t> SimDisplays::window_number(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = window_numbers_.find(label);
    // An unknown label and a label stored without a number give the same answer.
    return it == window_numbers_.end() ? std::nullopt : it->second;
}

void SimDisplays::show_identification(std::uint32_t display, const std::string& caption) {
    report(fmt::format("identify {} \"{}\"", display, caption));
}

void SimDisplays::report(const std::string& line) const {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Called from a copy with the mutex free, so the observer may query the displays itself.
        observer = observer_;
    }
    if (observer) observer(line);
}

}  // namespace tessel_platform::sim
