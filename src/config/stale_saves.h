// Temporary save files (config.json.writing-<pid>) that a killed process left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tessel_lib::config {

// Whether a process with this id is still running.
using ProcessAlive = std::function<bool(std::int64_t pid)>;

// The running-process check of this machine's kernel.
bool process_alive(std::int64_t pid);

// Removes every config.json.writing-<pid> in `dir` whose process is gone, so that they do not
// pile up; a running writer's file stays. Answers how many went.
std::size_t remove_stale_saves(const std::filesystem::path& dir, const ProcessAlive& alive);

}  // namespace tessel_lib::config
