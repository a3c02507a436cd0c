// Reading a small file whole: settings, saved window state, seeds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessel_platform {

// Appends everything left behind `fd` to `out`, going on after interruptions; false on an
// error (errno tells which).
bool read_all(int fd, std::string& out);

// The file's bytes, or nothing when it cannot be opened or read. The descriptor is
// close-on-exec, so a tool started meanwhile on another thread cannot keep the file open.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace tessel_platform
