// The settings file store: a cache keyed by the file's stamp, so that an unchanged file costs
// one status query, and saves that replace the file in one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/atomic_file.h"
#include "platform/file_text.h"

namespace tessel_lib::config {

namespace {

namespace fs = std::filesystem;
using tessel_platform::Result;
using tessel_platform::sync_folder;

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{
        .mtime_ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size = static_cast<std::uint64_t>(st.st_size),
    };
}

std::optional<FileStamp> stamp_of_path(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stamp_of(st);
}

std::optional<FileStamp> stamp_of_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return stamp_of(st);
}

std::string os_error(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

tessel_platform::Error save_failed(int err) {
    return tessel_platform::error("保存设置失败：" + os_error(err));
}

}  // namespace

ConfigStore::ConfigStore(tessel_platform::Environment env, ErrorSink error_sink,
                         std::shared_ptr<tessel_platform::Clock> clock)
    : env_(std::move(env)), error_sink_(std::move(error_sink)), clock_(std::move(clock)) {
    if (auto path = config::config_path(env_)) path_ = std::move(path).value();
}

Result<fs::path> ConfigStore::config_path() const {
    return config::config_path(env_);
}

Result<fs::path> ConfigStore::config_dir() const {
    return config::config_dir(env_);
}

void ConfigStore::report(std::string_view line) const {
    if (error_sink_) {
        error_sink_(line);
        return;
    }
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

Config ConfigStore::load_config() {
    if (!path_) return Config{};
    const fs::path& path = *path_;
    // Taken before the lock, so a loader never holds the lock across a status query.
    const auto current = stamp_of_path(path);

    std::lock_guard lock(cache_mutex_);
    const bool was_empty = !cache_.has_value();
    if (cache_ && cache_->stamp == current) return cache_->settings;

    std::optional<FileStamp> stamp;
    auto settings = read_settings_file(path, stamp, !was_empty);
    // Put off: its stamp stays unknown to the cache, so the next load reads it again.
    if (!settings) return cache_->settings;
    cache_ = Cached{*settings, stamp};
    if (!was_empty) reload_counter_.fetch_add(1);
    return std::move(settings).value();
}

// The file's time is wall-clock time. One ahead of the clock (the clock set back, a time the
// writer chose) counts as recent only within the same span, so that it is moved aside in the end.
bool ConfigStore::changed_lately(const FileStamp& stamp) const {
    const __int128 changed_ms = stamp.mtime_ns / 1'000'000;
    const __int128 age_ms = clock_->unix_millis() - changed_ms;
    return age_ms > -kSettleTime.count() && age_ms < kSettleTime.count();
}

// Reads config.json under the cache lock. `stamp` receives the stamp of the version that was
// read, taken from the open descriptor before reading: a stamp taken from the path afterwards
// could belong to a newer file than the content, which would then never be read. None: the
// text is no settings object but may still be being written (only when `may_wait`).
std::optional<Config> ConfigStore::read_settings_file(const fs::path& path,
                                                      std::optional<FileStamp>& stamp,
                                                      bool may_wait) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        stamp = stamp_of_path(path);
        return Config{};
    }
    stamp = stamp_of_fd(fd);
    std::string text;
    const bool read_ok = tessel_platform::read_all(fd, text);
    ::close(fd);
    if (!read_ok) return Config{};

    auto parsed = parse_config(text);
    if (parsed) return std::move(parsed).value();
    if (may_wait && stamp && changed_lately(*stamp)) return std::nullopt;

    report(fmt::format("[设置] config.json 读不懂（{}），改名留底后用默认设置\n", parsed.error()));
    fs::path broken = path;
    broken.replace_extension("json.broken");
    // Once moved aside the file is gone: stamp none, until another writer creates a new one.
    if (::rename(path.c_str(), broken.c_str()) == 0) stamp.reset();
    return Config{};
}

Result<void> ConfigStore::save_config_file(const Config& settings) {
    // One save at a time: every save of this process shares the temporary file's name.
    std::lock_guard save_lock(save_mutex_);
    const auto path = config_path();
    if (!path) return tessel_platform::error(path.error());

    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return save_failed(ec.value());

    // Forced to disk before the rename, so that a crash never leaves an empty or partial
    // config.json; the stamp is the one the file keeps after the rename.
    struct stat written {};
    const int err = tessel_platform::replace_file(
        *path, config_to_pretty_json(settings),
        {.temporary_name = fs::path(path->filename())
                               .replace_extension(fmt::format("json.writing-{}", ::getpid()))
                               .string(),
         .durable = true,
         .written = &written});
    if (err != 0) return save_failed(err);
    std::optional<FileStamp> stamp = stamp_of(written);
    Config copy = settings;
    {
        std::lock_guard lock(cache_mutex_);
        // The program's own save is no outside change: the counter stays.
        cache_ = Cached{std::move(copy), stamp};
    }
    // After the cache is refreshed: a load between the rename and the refresh would take the
    // new file for an outside change, so that window is kept short.
    sync_folder(path->parent_path());
    return {};
}

}  // namespace tessel_lib::config
