// The stored desktop of the development build: dev_window_space.json in the settings folder,
// one object whose `space_uuid` names the chosen desktop (text, or null for not pinned).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/result.h"

namespace tessel_lib::dev_window_space {

inline constexpr std::string_view kFileName = "dev_window_space.json";

struct Stored {
    std::optional<std::string> space_uuid;
};

// None when there is no settings folder (no HOME).
std::optional<std::filesystem::path> dev_window_space_path(const tessel_platform::Environment& env);

// One JSON object and nothing after it but JSON white space; keys other than `space_uuid` are
// ignored, `space_uuid` must be text or null and may appear once. None: unreadable.
std::optional<Stored> read_stored(std::string_view text);

// The stored desktop UUID, unchanged (surrounding blanks kept); none when the file is missing
// or unreadable, or the value is null or blank (only JSON white space, or empty).
std::optional<std::string> load_stored_space(const tessel_platform::Environment& env);

// The file's text for a choice: {"space_uuid":...}.
std::string stored_text(const std::optional<std::string>& space_uuid);

// Replaces the file in one rename, so a reader never sees half of it.
tessel_platform::Result<void> save_stored_space(const tessel_platform::Environment& env,
                                                const std::optional<std::string>& space_uuid);

}  // namespace tessel_lib::dev_window_space
