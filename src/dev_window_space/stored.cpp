#include "dev_window_space/stored.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"

namespace tessel_lib::dev_window_space {

namespace {

using nlohmann::json;
using tessel_platform::error;

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
}

// Writes, flushes and closes; 0 or the error number.
int write_synced(const std::filesystem::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    while (err == 0 && !text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) text.remove_prefix(std::size_t(n));
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

}  // namespace

std::optional<std::filesystem::path> dev_window_space_path(
    const tessel_platform::Environment& env) {
    auto dir = config::config_dir(env);
    if (!dir) return std::nullopt;
    return *dir / kFileName;
}

std::optional<Stored> read_stored(std::string_view text) {
    int seen = 0;
    auto count_key = [&seen](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed == "space_uuid") ++seen;
        return true;
    };
    json value = json::parse(text.begin(), text.end(), count_key, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object() || seen > 1) return std::nullopt;
    Stored stored;
    if (auto it = value.find("space_uuid"); it != value.end()) {
        if (it->is_string())
            stored.space_uuid = it->get<std::string>();
        else if (!it->is_null())
            return std::nullopt;
    }
    return stored;
}

std::optional<std::string> load_stored_space(const tessel_platform::Environment& env) {
    auto path = dev_window_space_path(env);
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    auto stored = read_stored(*text);
    if (!stored || !stored->space_uuid || is_blank(*stored->space_uuid)) return std::nullopt;
    return stored->space_uuid;
}

std::string stored_text(const std::optional<std::string>& space_uuid) {
    json value{{"space_uuid", space_uuid ? json(*space_uuid) : json()}};
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

tessel_platform::Result<void> save_stored_space(const tessel_platform::Environment& env,
                                                const std::optional<std::string>& space_uuid) {
    auto dir = config::config_dir(env);
    if (!dir) return error(dir.error());
    std::error_code ignored;
    std::filesystem::create_directories(*dir, ignored);
    auto path = *dir / kFileName;
    auto temporary = *dir / (std::string(kFileName) + ".tmp");
    if (int err = write_synced(temporary, stored_text(space_uuid)); err != 0)
        return error(fmt::format("写不了 {}：{}", temporary.string(), std::strerror(err)));
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        return error(fmt::format("写不了 {}：{}", path.string(), std::strerror(err)));
    }
    return {};
}

}  // namespace tessel_lib::dev_window_space
