/*
 * Joins two system answers, the list of active displays and the managed-spaces tree. The tree is
 * flattened into desktops that carry the text identifier of their display; that identifier is then
 * matched to an active display, which supplies the frame. Nothing is kept between calls, so each
 * query sees the current arrangement. Input of an unexpected shape gives fewer results or none,
 * not an error.
 */
#include "dev_window_space/macos.h"

#include "platform/json_number.h"

namespace tessel_lib::dev_window_space {

using nlohmann::json;
using tessel_platform::lossless_int64;

namespace {

// The mask of CGSCopySpacesForWindows that asks for every kind of desktop.
constexpr int kAllSpaces = 7;

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Taking an unsigned char keeps bytes above 127 from turning negative; they compare
        // unchanged, as only A to Z are folded.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::vector<ManagedDesktop> managed_desktops(const json& tree) {
    std::vector<ManagedDesktop> desktops;
    if (!tree.is_array()) return desktops;
    for (const auto& display : tree) {
        if (!display.is_object()) continue;
        auto identifier = display.find("Display Identifier");
        if (identifier == display.end() || !identifier->is_string()) continue;
        auto spaces = display.find("Spaces");
        if (spaces == display.end() || !spaces->is_array()) continue;
        for (const auto& space : *spaces) {
            if (!space.is_object()) continue;
            auto type = space.find("type");
            auto id = space.find("ManagedSpaceID");
            auto uuid = space.find("uuid");
            if (type == space.end() || !type->is_number() || *type != 0) continue;
            // An id that does not convert drops this desktop alone; the others of the same display
            // are still read.
            if (id == space.end() || !lossless_int64(*id)) continue;
            if (uuid == space.end() || !uuid->is_string()) continue;
            desktops.push_back(
                {identifier->get<std::string>(), *lossless_int64(*id), uuid->get<std::string>()});
        }
    }
    return desktops;
}

const ActiveDisplay* display_of(const std::string& identifier,
                                const std::vector<ActiveDisplay>& displays) {
    // The result points into `displays`, so it is valid only while that vector lives and is not
    // changed. "Main" is matched with its exact case; "main" would be compared as a UUID.
    for (const auto& display : displays) {
        bool match = identifier == "Main" ? display.is_main
                                          : equal_ignoring_ascii_case(display.uuid, identifier);
        if (match) return &display;
    }
    return nullptr;
}

std::optional<SpaceTarget> find_space_target(const std::string& uuid,
                                             const std::vector<ActiveDisplay>& displays,
                                             const std::optional<json>& tree) {
    if (!tree) return std::nullopt;
    for (const auto& desktop : managed_desktops(*tree)) {
        if (desktop.uuid != uuid) continue;
        const ActiveDisplay* display = display_of(desktop.display_identifier, displays);
        // The first desktop with this uuid decides: when its display is not active the search ends
        // here, without trying later entries.
        if (!display) return std::nullopt;
        return SpaceTarget{desktop.space_id, display->frame};
    }
    return std::nullopt;
}

namespace macos {

std::vector<ActiveDisplay> screens(const tessel_platform::Displays& system) {
    std::vector<ActiveDisplay> displays;
    auto list = system.active_display_list();
    // A failed query looks the same to callers as having no displays.
    if (!list) return displays;
    std::uint32_t main = system.main_display_id();
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::uint32_t id = (*list)[i];
        auto uuid = system.display_uuid(id);
        if (!uuid) continue;
        // The number comes from the position in the system's list, so a skipped display leaves a
        // gap: when the second of three has no UUID, the numbers are 1 and 3.
        displays.push_back(
            {*uuid, static_cast<std::uint32_t>(i + 1), system.display_bounds(id), id, id == main});
    }
    return displays;
}

}  // namespace macos

std::optional<SpaceTarget> find_space_target(const tessel_platform::Displays& system,
                                             const std::string& uuid) {
    return find_space_target(uuid, macos::screens(system), system.managed_display_spaces());
}

void move_window_to_space(tessel_platform::Displays& system, std::int32_t window,
                          std::int64_t space_id) {
    system.move_windows_to_managed_space({window}, space_id);
}

std::vector<std::int64_t> spaces_for_window(const tessel_platform::Displays& system,
                                            std::int32_t window) {
    std::vector<std::int64_t> spaces;
    auto answer = system.spaces_for_windows(kAllSpaces, {window});
    // A failed query and an answer that is not an array both read as a window on no desktop.
    if (!answer || !answer->is_array()) return spaces;
    for (const auto& element : *answer)
        if (auto id = lossless_int64(element)) spaces.push_back(*id);
    return spaces;
}

}  // namespace tessel_lib::dev_window_space
