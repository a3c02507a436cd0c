// The simulated displays and desktops: display ids with UUIDs, bounds and names, each display
// with its desktops, the managed-display-spaces tree the window server answers (built from the
// displays, or replaced whole so that tests can give it wrong types and missing keys), which
// desktops each window is on, and native window numbers per shell window. Moving a window
// works, or is ignored without a word like a system that tightened its private interfaces.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "platform/displays.h"

namespace tessel_platform::sim {

class SimDisplays final : public Displays {
  public:
    struct Desktop {
        std::int64_t id = 0;  // ManagedSpaceID
        std::string uuid;
    };
    struct Display {
        std::uint32_t id = 0;
        std::optional<std::string> uuid;  // none: the system has no UUID for it
        DisplayRect bounds;
        double scale = 2;
        std::string name;
        bool main = false;
        std::vector<Desktop> desktops;
    };

    // One built-in 1512 x 982-point display at scale 2 with one desktop; the window "main"
    // has a native window.
    SimDisplays();

    // Told about every move and identification, as lines.
    void set_observer(std::function<void(const std::string&)> observer);

    void set_displays(std::vector<Display> displays);
    std::vector<Display> displays() const;
    // Replaces the tree built from the displays; none: the call returns nothing.
    void set_spaces_tree(std::optional<nlohmann::json> tree);
    void set_list_fails(bool fails);
    void set_window_number(const std::string& label, std::optional<std::int64_t> number);
    void set_moves_ignored(bool ignored);
    // The desktops a window is on; a window never placed is on the main display's first one.
    std::vector<std::int64_t> window_spaces(std::int32_t window) const;
    void set_window_spaces(std::int32_t window, std::vector<std::int64_t> spaces);

    std::optional<std::vector<std::uint32_t>> active_display_list() const override;
    std::uint32_t main_display_id() const override;
    std::optional<std::string> display_uuid(std::uint32_t display) const override;
    DisplayRect display_bounds(std::uint32_t display) const override;
    std::vector<ScreenDescription> screens() const override;
    std::optional<nlohmann::json> managed_display_spaces() const override;
    void move_windows_to_managed_space(const std::vector<std::int32_t>& windows,
                                       std::int64_t space) override;
    std::optional<nlohmann::json> spaces_for_windows(
        int mask, const std::vector<std::int32_t>& windows) const override;
    std::optional<std::int64_t> window_number(std::string_view label) const override;
    void show_identification(std::uint32_t display, const std::string& caption) override;

  private:
    const Display* find(std::uint32_t id) const;
    nlohmann::json tree_locked() const;
    bool desktop_exists_locked(std::int64_t space) const;
    std::vector<std::int64_t> window_spaces_locked(std::int32_t window) const;
    void report(const std::string& line) const;

    mutable std::mutex mutex_;
    std::vector<Display> displays_;
    std::optional<std::optional<nlohmann::json>> tree_;
    bool list_fails_ = false;
    bool moves_ignored_ = false;
    std::map<std::string, std::optional<std::int64_t>, std::less<>> window_numbers_;
    std::map<std::int32_t, std::vector<std::int64_t>> window_spaces_;
    std::function<void(const std::string&)> observer_;
};

// Reads the "displays" section of a simulated machine's machine.json (see
// src/lib/app/machine.h); keys that are missing or of another type keep the defaults.
void seed_displays(SimDisplays& displays, const nlohmann::json& section);

}  // namespace tessel_platform::sim
