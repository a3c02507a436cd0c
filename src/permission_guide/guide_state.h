// permission_guide.json: which permissions the start-up offer has already covered (`seen`)
// and which were found granted (`granted`).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessel_lib::permission_guide {

inline constexpr std::string_view kGuideStateFile = "permission_guide.json";

struct GuideState {
    std::set<std::string> seen;  // byte order, each id once
    std::set<std::string> granted;
    bool operator==(const GuideState&) const = default;
};

// The file's text: an object whose `seen` and `granted` are lists of texts (absent: empty;
// other keys ignored). None when the text is not that, holds a key twice or has anything but
// white space after the object.
std::optional<GuideState> parse_guide_state(std::string_view text);

// Two-space pretty JSON, `seen` before `granted`, no newline at the end.
std::string guide_state_text(const GuideState& state);

// The file in the settings folder. Every change is a whole read-modify-write under one lock,
// so a grant that the reader records cannot be lost to a start-up offer writing at once.
class GuideStateFile {
  public:
    // `settings_dir`: the settings folder, or why there is none.
    explicit GuideStateFile(tessel_platform::Result<std::filesystem::path> settings_dir);

    // The empty state when there is no folder or the file is missing or unreadable.
    GuideState load() const;
    // Problems are ignored: the state only decides whether the guide is offered again.
    void save(const GuideState& state) const;
    // Loads, changes and saves the state as one step.
    void update(const std::function<void(GuideState&)>& change);
    // Adds `id` to `granted`.
    void record_granted(const std::string& id);

  private:
    std::optional<std::filesystem::path> path_;
    std::mutex mutex_;
};

}  // namespace tessel_lib::permission_guide
