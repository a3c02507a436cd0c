// Reading a small file whole: settings, saved window state, seeds, bundle files.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace tessel_platform {

// Far above any settings, state or bundle file the program reads; a bound at all keeps a file
// that someone grew without end from taking the process's memory.
inline constexpr std::size_t kMaxSmallFileBytes = 32u << 20;

// Appends everything left behind `fd` to `out`, going on after interruptions; false on an
// error (errno tells which), or with errno EFBIG once more than `max_bytes` have come.
bool read_all(int fd, std::string& out,
              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// One reading of the file at a path, through one descriptor: the status is that descriptor's,
// so the text is the version the status describes, however the path changes meanwhile.
struct RegularFileRead {
    enum class Outcome {
        read,         // `text` holds the whole file
        not_opened,   // nor its status read; `error` tells why (ENOENT: nothing there)
        not_regular,  // a folder, pipe, socket or device: nothing was read
        too_large,    // more than the bound, by its size or by what came: not kept
        read_failed,  // `error` tells why
    };
    Outcome outcome = Outcome::not_opened;
    int error = 0;
    struct stat status {};  // of the opened file; all zero when not_opened
    std::string text;
};

// Opens without waiting (a pipe with no writer would otherwise block the open), refuses
// anything but a regular file before reading, and never holds more than `max_bytes`. The
// descriptor is close-on-exec, so a tool started meanwhile on another thread cannot keep the
// file open.
RegularFileRead read_regular_file(const std::filesystem::path& path,
                                  std::size_t max_bytes = kMaxSmallFileBytes);

// The bytes of the regular file at `path`, or nothing when it cannot be opened or read, holds
// more than `max_bytes`, or is not a regular file (a pipe or a device could block or never
// end).
std::optional<std::string> read_file_text(const std::filesystem::path& path,
                                          std::size_t max_bytes = kMaxSmallFileBytes);

// Why read_file_text gave nothing for `path`, in a few words for a person: "no such file",
// "not a regular file", "larger than N bytes" or "cannot be read".
std::string why_not_read(const std::filesystem::path& path,
                         std::size_t max_bytes = kMaxSmallFileBytes);

}  // namespace tessel_platform
