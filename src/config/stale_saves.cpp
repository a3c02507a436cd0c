/*
 * Clears a folder of files that saves and moves left behind when their process ended midway. The
 * process id at the end of each name decides: while `alive` says that process runs, its file is
 * left alone. A leftover save is deleted, but a leftover move is finished by finish_move, since it
 * may hold the only copy of the settings.
 */
#include "config/stale_saves.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace tessel_lib::config {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSavePrefix = "config.json.writing-";
constexpr std::string_view kMovePrefix = "config.json.judging-";

// The rest of the name must be a number above zero, with nothing after it:
// `config.json.writing-412` gives 412, while endings of `412x` or `0` give none.
std::optional<std::int64_t> pid_after(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    std::int64_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A broken file that a killed process was moving aside, or putting back after it changed.
bool finish_move(const fs::path& left, const fs::path& dir) {
    const fs::path path = dir / "config.json";
    // Both names reach one file when the process died between link and unlink, so only the spare
    // name goes.
    if (same_file(left, path)) return ::unlink(left.c_str()) == 0;
    // Back in place, never over a file that is there: the next load judges it again.
    if (::link(left.c_str(), path.c_str()) == 0) return ::unlink(left.c_str()) == 0;
    // EEXIST means another file holds the path now, so this one becomes the broken copy, replacing
    // an earlier one.
    if (errno != EEXIST) return false;
    return ::rename(left.c_str(), (dir / "config.json.broken").c_str()) == 0;
}

}  // namespace

bool process_alive(std::int64_t pid) {
    // kill takes zero and negative ids as process groups, and a larger id would not survive the
    // cast to pid_t.
    if (pid <= 0 || pid > INT32_MAX) return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t remove_stale_saves(const fs::path& dir, const ProcessAlive& alive) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const auto save = pid_after(name, kSavePrefix);
        const auto move = save ? std::nullopt : pid_after(name, kMovePrefix);
        if (!(save || move) || alive(save ? *save : *move)) continue;
        std::error_code gone;
        if (!it->is_regular_file(gone)) continue;
        if (save ? fs::remove(it->path(), gone) : finish_move(it->path(), dir)) ++removed;
    }
    return removed;
}

}  // namespace tessel_lib::config
