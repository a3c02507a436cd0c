// What a killed process left beside config.json: the temporary file of a save
// (config.json.writing-<pid>), or a broken file on its way aside (config.json.judging-<pid>).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tessel_lib::config {

// Whether a process with this id is still running.
using ProcessAlive = std::function<bool(std::int64_t pid)>;

// The running-process check of this machine's kernel.
bool process_alive(std::int64_t pid);

// Clears what the gone processes left in `dir`, so that nothing piles up and no user's file is
// lost; a running process's files stay. A save's temporary file is removed. A file on its way
// aside goes back to config.json when nothing is there (the next load judges it again), only
// loses its name when config.json is that same file (it was being put back), and otherwise
// becomes config.json.broken. Answers how many were cleared.
std::size_t remove_stale_saves(const std::filesystem::path& dir, const ProcessAlive& alive);

}  // namespace tessel_lib::config
