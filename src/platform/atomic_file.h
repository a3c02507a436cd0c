// Replacing a small file so that a reader, or a crash, never meets a partial one: the text
// goes to a temporary file beside it, is forced to disk, and is renamed over the old file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace tessel_platform {

// Writes all of `bytes` to the descriptor, going on after interruptions; false on an error
// (errno tells which).
bool write_all(int fd, std::string_view bytes);

// Makes a rename in `dir` durable. Best effort: the renamed file is already in place.
void sync_folder(const std::filesystem::path& dir);

// `path` with exactly `text`, or the file unchanged and the system's error description.
// Writers of the same path in one process must not run at once (the temporary's name is
// per process).
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace tessel_platform
