#include "config/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/file_text.h"

namespace tessel_lib::config {

namespace {

namespace fs = std::filesystem;
using Kind = SettingsVersion::Kind;
using tessel_platform::RegularFileRead;

// Never a moment in a writer's work, unlike a refused or failed read: worth a notice.
constexpr const char* kNotRegular = "not a regular file";

std::optional<FileId> id_of_path(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

fs::path sibling(const fs::path& path, const std::string& extension) {
    fs::path other = path;
    other.replace_extension(extension);
    return other;
}

SettingsVersion unreadable(std::optional<FileStamp> stamp, std::string why = {}) {
    SettingsVersion version;
    version.kind = Kind::unreadable;
    version.stamp = stamp;
    version.error = std::move(why);
    return version;
}

SettingsVersion judge(RegularFileRead& reading) {
    SettingsVersion version;
    version.kind = Kind::broken;
    version.stamp = stamp_of(reading.status);
    version.id = FileId{reading.status.st_dev, reading.status.st_ino};
    if (reading.outcome == RegularFileRead::Outcome::too_large) {
        // Judged by its size alone: no settings file comes near the bound.
        version.error = fmt::format("larger than {} bytes", tessel_platform::kMaxSmallFileBytes);
        return version;
    }
    auto parsed = parse_config(reading.text);
    if (!parsed) {
        version.error = parsed.error();
        return version;
    }
    version.kind = Kind::good;
    version.settings = std::move(parsed).value();
    return version;
}

// Back at `path`, unless a newer file has arrived there meanwhile: that one replaces it, as a
// rename over it would have.
void put_back(const fs::path& holding, const fs::path& path) {
    if (::link(holding.c_str(), path.c_str()) == 0 || errno == EEXIST) {
        ::unlink(holding.c_str());
        return;
    }
    // A file system without hard links: a plain rename, which could replace a file arriving at
    // this very instant.
    ::rename(holding.c_str(), path.c_str());
}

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

SettingsVersion read_settings_version(const fs::path& path, const PathStatus& status) {
    if (!status.stamp) return SettingsVersion{};
    // Not even opened: opening a device can have effects of its own, and opening a pipe
    // releases a writer that waits for a reader.
    if (!status.regular) return unreadable(status.stamp, kNotRegular);
    RegularFileRead reading = tessel_platform::read_regular_file(path);
    switch (reading.outcome) {
        case RegularFileRead::Outcome::not_opened:
            // Gone since its status was taken: missing, as a later look would find it.
            if (reading.error == ENOENT) return SettingsVersion{};
            return unreadable(status.stamp);
        case RegularFileRead::Outcome::not_regular:
            return unreadable(stamp_of(reading.status), kNotRegular);
        case RegularFileRead::Outcome::read_failed:
            return unreadable(stamp_of(reading.status));
        case RegularFileRead::Outcome::too_large:
        case RegularFileRead::Outcome::read:
            break;
    }
    return judge(reading);
}

MovedAside move_aside(const fs::path& path, FileId id, const MoveSeam& seam) {
    if (seam) seam(MoveStep::judged);
    if (id_of_path(path) != id) return MovedAside::another_file;
    if (seam) seam(MoveStep::checked);
    // By way of a name of this process's own, where the file is checked again before it
    // replaces the last broken one: a rename by path takes whatever is there at that instant.
    const fs::path holding = sibling(path, fmt::format("json.judging-{}", ::getpid()));
    if (::rename(path.c_str(), holding.c_str()) != 0)
        return errno == ENOENT ? MovedAside::another_file : MovedAside::not_moved;
    const bool same = id_of_path(holding) == id;
    if (same && ::rename(holding.c_str(), sibling(path, "json.broken").c_str()) == 0)
        return MovedAside::moved;
    put_back(holding, path);
    return same ? MovedAside::not_moved : MovedAside::another_file;
}

}  // namespace tessel_lib::config
