// The settings file store: a cache keyed by the file's stamp, so that an unchanged file costs
// one status query, and saves that replace the file in one rename.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "config/config.h"
#include "config/settings_file.h"
#include "platform/atomic_file.h"

namespace tessel_lib::config {

namespace {

namespace fs = std::filesystem;
using Kind = SettingsVersion::Kind;
using tessel_platform::Result;
using tessel_platform::sync_folder;

std::string os_error(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

tessel_platform::Error save_failed(int err) {
    return tessel_platform::error("保存设置失败：" + os_error(err));
}

}  // namespace

ConfigStore::ConfigStore(tessel_platform::Environment env, ErrorSink error_sink,
                         std::shared_ptr<tessel_platform::Clock> clock, MoveSeam move_seam)
    : env_(std::move(env)),
      error_sink_(std::move(error_sink)),
      clock_(std::move(clock)),
      move_seam_(std::move(move_seam)) {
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
    std::unique_lock lock(cache_mutex_, std::defer_lock);
    for (;;) {
        // Taken before the lock, so a loader never holds the lock across a status query.
        const PathStatus status = status_of_path(*path_);
        lock.lock();
        if (in_force_is_current(status.stamp)) return cache_->settings;
        if (!reading_) return read_in_turn(status, lock);
        // Only a first load has nothing to give while another loader reads.
        read_done_.wait(lock, [this] { return !reading_; });
        lock.unlock();
    }
}

// Whether the settings in force answer a load that found `current` at the path. While another
// loader reads the file they do: a load never waits for another one's read.
bool ConfigStore::in_force_is_current(const std::optional<FileStamp>& current) const {
    if (!cache_) return false;
    if (reading_) return true;
    if (waiting_ && waiting_->stamp == current) return clock_->now() < waiting_->read_at;
    return cache_->stamp == current;
}

// Reads the file with the lock given up, holding the reader's turn meanwhile.
Config ConfigStore::read_in_turn(const PathStatus& status, std::unique_lock<std::mutex>& lock) {
    reading_ = true;
    struct GiveBack {  // with the lock held, however the read ends
        ConfigStore& store;
        std::unique_lock<std::mutex>& lock;
        ~GiveBack() {
            if (!lock.owns_lock()) lock.lock();
            store.reading_ = false;
            store.read_done_.notify_all();
        }
    } give_back{*this, lock};
    const Turn turn{.first = !cache_, .fills = fills_};
    lock.unlock();
    SettingsVersion version = read_settings_version(*path_, status);
    lock.lock();
    // A save came meanwhile: its settings are newer than anything read here.
    if (fills_ != turn.fills) return cache_->settings;
    return take(std::move(version), turn, lock);
}

// What a version read from the path puts in force.
Config ConfigStore::take(SettingsVersion version, const Turn& turn,
                         std::unique_lock<std::mutex>& lock) {
    if (version.kind == Kind::good)
        return fill(std::move(version.settings), version.stamp, turn.first);
    if (!turn.first) {
        // Still unreadable, with the defaults in force for it already.
        if (version.kind == Kind::unreadable && cache_->stamp == version.stamp) {
            read_again_later(version.stamp);
            return cache_->settings;
        }
        if (!settled(version.stamp)) return cache_->settings;
    }
    if (version.kind == Kind::broken) return set_aside(version, turn, lock);
    Config settings = fill(Config{}, version.stamp, turn.first);
    // A read that failed says nothing of that version's content: it is tried again.
    if (version.kind == Kind::unreadable) read_again_later(version.stamp);
    if (!version.error.empty()) {
        lock.unlock();  // standard error can block on a full pipe
        report(fmt::format("[设置] config.json 读不了（{}），用默认设置\n", version.error));
    }
    return settings;
}

// Whether the version with this stamp has stayed as it is for the settle time. The program's
// own clock judges it: the file's time is whatever its writer set.
bool ConfigStore::settled(const std::optional<FileStamp>& stamp) {
    const auto now = clock_->now();
    if (!waiting_ || waiting_->stamp != stamp) {
        waiting_ = Waiting{.stamp = stamp, .since = now, .read_at = now + kSettleTime};
        return false;
    }
    if (now - waiting_->since >= kSettleTime) return true;
    waiting_->read_at = waiting_->since + kSettleTime;
    return false;
}

void ConfigStore::read_again_later(const std::optional<FileStamp>& stamp) {
    const auto now = clock_->now();
    waiting_ = Waiting{.stamp = stamp, .since = now, .read_at = now + kSettleTime};
}

// Moves the broken version aside, with the lock given up: a rename, and the notice on standard
// error, which can block on a full pipe.
Config ConfigStore::set_aside(const SettingsVersion& version, const Turn& turn,
                              std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const MovedAside moved = move_aside(*path_, version.id, move_seam_);
    if (moved != MovedAside::another_file)
        report(
            fmt::format("[设置] config.json 读不懂（{}），改名留底后用默认设置\n", version.error));
    lock.lock();
    if (fills_ != turn.fills) return cache_->settings;
    switch (moved) {
        case MovedAside::moved:
            return fill(Config{}, std::nullopt, turn.first);
        case MovedAside::not_moved:
            return fill(Config{}, version.stamp, turn.first);
        case MovedAside::another_file:
            break;
    }
    // The file now at the path was not judged: the next load reads it, since its stamp is none
    // that the cache knows.
    waiting_.reset();
    if (turn.first) return fill(Config{}, std::nullopt, true);
    return cache_->settings;
}

Config ConfigStore::fill(Config settings, std::optional<FileStamp> stamp, bool first) {
    cache_ = Cached{settings, stamp};
    waiting_.reset();
    ++fills_;
    if (!first) reload_counter_.fetch_add(1);
    return settings;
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
        waiting_.reset();
        ++fills_;
    }
    // After the cache is refreshed: a load between the rename and the refresh would take the
    // new file for an outside change, so that window is kept short.
    sync_folder(path->parent_path());
    return {};
}

}  // namespace tessel_lib::config
