#include "config/stale_saves.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace tessel_lib::config {

namespace {

constexpr std::string_view kPrefix = "config.json.writing-";

std::optional<std::int64_t> writer_pid(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view digits = name.substr(kPrefix.size());
    std::int64_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

bool process_alive(std::int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t remove_stale_saves(const std::filesystem::path& dir, const ProcessAlive& alive) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto pid = writer_pid(it->path().filename().native());
        if (!pid || alive(*pid)) continue;
        std::error_code gone;
        if (it->is_regular_file(gone) && std::filesystem::remove(it->path(), gone)) ++removed;
    }
    return removed;
}

}  // namespace tessel_lib::config
