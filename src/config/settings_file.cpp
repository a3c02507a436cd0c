#include "config/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/file_text.h"

namespace tessel_lib::config {

namespace {

namespace fs = std::filesystem;
using tessel_platform::RegularFileRead;

fs::path sibling(const fs::path& path, const std::string& extension) {
    fs::path other = path;
    other.replace_extension(extension);
    return other;
}

SettingsVersion unreadable(std::optional<FileStamp> stamp, std::string why = {}) {
    SettingsVersion version;
    version.at = {Found::unreadable, stamp};
    version.error = std::move(why);
    return version;
}

SettingsVersion judge(RegularFileRead& reading) {
    SettingsVersion version;
    version.at = {Found::broken, stamp_of(reading.status)};
    version.id = FileId{reading.status.st_dev, reading.status.st_ino};
    if (reading.outcome == RegularFileRead::Outcome::too_large) {
        // Judged by its size alone: no settings file comes near the bound.
        version.error = fmt::format("larger than {} bytes", tessel_platform::kMaxSmallFileBytes);
        return version;
    }
    auto parsed = parse_config(reading.text);
    if (!parsed) {
        version.error = parsed.error();
        version.text = std::move(reading.text);
        return version;
    }
    version.at.found = Found::good;
    version.settings = std::move(parsed).value();
    return version;
}

// Whether `path` reaches the broken version that was judged: the same file with the same stamp.
bool same_stamp(const fs::path& path, const SettingsVersion& judged) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && FileId{st.st_dev, st.st_ino} == judged.id &&
           stamp_of(st) == judged.at.stamp;
}

// Whether the file at `path` is still the broken version that was judged, its bytes included
// where it was read: a file written in place keeps its inode, and may keep its size and time.
bool still_judged(const fs::path& path, const SettingsVersion& judged) {
    if (!same_stamp(path, judged)) return false;
    if (judged.text.empty()) return true;  // judged by its size, which the stamp holds
    RegularFileRead now = tessel_platform::read_regular_file(path);
    return now.outcome == RegularFileRead::Outcome::read && now.text == judged.text;
}

MovedAside not_moved(int err) {
    return {MovedAside::Outcome::not_moved, err};
}

constexpr MovedAside kAnotherFile{MovedAside::Outcome::another_file, 0};

}  // namespace

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{
        .mtime_ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::uint64_t>(st.st_size),
    };
}

PathStatus status_of_path(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return PathStatus{.stamp = stamp_of(st), .regular = S_ISREG(st.st_mode)};
}

AtPath at_path_of(const PathStatus& status) {
    if (!status.stamp) return {};
    return {status.regular ? Found::unread : Found::unreadable, status.stamp};
}

SettingsVersion read_settings_version(const fs::path& path, const PathStatus& status) {
    if (!status.stamp) return SettingsVersion{};
    // Not even opened: opening a device can have effects of its own, and opening a pipe
    // releases a writer that waits for a reader.
    if (!status.regular) return unreadable(status.stamp, std::string(kNotRegularFile));
    RegularFileRead reading = tessel_platform::read_regular_file(path);
    switch (reading.outcome) {
        case RegularFileRead::Outcome::not_opened:
            // Gone since its status was taken: missing, as a later look would find it.
            if (reading.error == ENOENT) return SettingsVersion{};
            return unreadable(status.stamp);
        case RegularFileRead::Outcome::not_regular:
            return unreadable(stamp_of(reading.status), std::string(kNotRegularFile));
        case RegularFileRead::Outcome::read_failed:
            return unreadable(stamp_of(reading.status));
        case RegularFileRead::Outcome::too_large:
        case RegularFileRead::Outcome::read:
            break;
    }
    return judge(reading);
}

void put_back(const fs::path& holding, const fs::path& path) {
    if (::link(holding.c_str(), path.c_str()) == 0 || errno == EEXIST) {
        ::unlink(holding.c_str());
        return;
    }
    // A file system without hard links: a plain rename, which could replace a file arriving at
    // this very instant.
    ::rename(holding.c_str(), path.c_str());
}

MovedAside move_aside(const fs::path& path, const SettingsVersion& judged, const MoveSeam& seam) {
    if (seam) seam(MoveStep::judged);
    if (!same_stamp(path, judged)) return kAnotherFile;
    if (seam) seam(MoveStep::checked);
    // By way of a name of this process's own, where the file is checked again before it
    // replaces the last broken one: a rename by path takes whatever is there at that instant,
    // and a writer may have written the same file again in place.
    const fs::path holding = sibling(path, fmt::format("json.judging-{}", ::getpid()));
    if (::rename(path.c_str(), holding.c_str()) != 0)
        return errno == ENOENT ? kAnotherFile : not_moved(errno);
    if (!still_judged(holding, judged)) {
        put_back(holding, path);
        return kAnotherFile;
    }
    const fs::path broken = sibling(path, "json.broken");
    if (::rename(holding.c_str(), broken.c_str()) != 0) {
        const int err = errno;
        put_back(holding, path);
        return not_moved(err);
    }
    // A writer that opened the file before it was renamed may have written it since the check.
    if (!same_stamp(broken, judged)) {
        put_back(broken, path);
        return kAnotherFile;
    }
    return {MovedAside::Outcome::moved, 0};
}

}  // namespace tessel_lib::config
