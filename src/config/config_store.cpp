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
using tessel_platform::Result;
using tessel_platform::sync_folder;

std::string os_error(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

// The settings of a version that was read, or the defaults for one that is no more or was moved
// aside: never tried again while the path holds it.
InForce in_force_at(std::optional<FileStamp> stamp, tessel_platform::Instant now) {
    return InForce{stamp, false, now};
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
        const AtPath at = at_path_of(status);
        if (answers_at_once(at, in_force_)) {
            pending_.reset();
            return settings_;
        }
        Step step = carry_out(decide_on(at), at, nullptr);
        if (step.next == Step::Next::in_force) return settings_;
        if (step.next == Step::Next::wait) {
            // Only a first load has nothing to give while another loader reads.
            read_done_.wait(lock, [this] { return !reading_; });
            lock.unlock();
            continue;
        }
        if (step.next == Step::Next::read) {
            // This loader's turn to read, and to move aside what it judged broken; no lock is
            // held while a file is read or renamed. However the turn ends, it is given back
            // with the lock held.
            struct Turn {
                ConfigStore& store;
                std::unique_lock<std::mutex>& lock;
                ~Turn() {
                    if (!lock.owns_lock()) lock.lock();
                    store.end_turn();
                }
            } turn{*this, lock};
            const std::uint64_t fills = step.fills;
            lock.unlock();
            SettingsVersion version = read_settings_version(*path_, status);
            lock.lock();
            // A save came meanwhile: its settings are newer than anything read here.
            step = fills == fills_ ? carry_out(decide_on(version.at), version.at, &version)
                                   : Step(settings_);
            if (step.next == Step::Next::in_force) step = Step(settings_);
            if (step.next == Step::Next::move_aside) {
                lock.unlock();
                const MovedAside moved = move_aside(*path_, version, move_seam_);
                lock.lock();
                step = fills == fills_ ? moved_aside(version, moved) : Step(settings_);
            }
        }
        lock.unlock();
        // With no lock held: standard error can block on a full pipe.
        if (!step.notice.empty()) report(step.notice);
        return std::move(*step.settings);
    }
}

// Gives the reader's turn back. Called with the lock held.
void ConfigStore::end_turn() {
    reading_ = false;
    read_done_.notify_all();
}

// Decides on what a load found at the path, and keeps the pending record the decision leaves.
// Called with the lock held.
Decision ConfigStore::decide_on(const AtPath& at) {
    Decision decision = decide(at, in_force_, pending_, *clock_);
    pending_ = decision.pending;
    return decision;
}

// Carries out all of the `decision` on what a load found at the path (`version`, once it was
// read) that needs no file. Called with the lock held.
ConfigStore::Step ConfigStore::carry_out(const Decision& decision, const AtPath& at,
                                         SettingsVersion* version) {
    const bool read_failed = at.found == Found::unreadable;
    switch (decision.action) {
        case Action::answer:
        case Action::hold:
            return Step(Step::Next::in_force);
        case Action::read:
            if (reading_) return Step(in_force_ ? Step::Next::in_force : Step::Next::wait);
            reading_ = true;
            return Step(Step::Next::read, fills_);
        case Action::take:
            return Step(
                put_in_force(std::move(*version->settings), in_force_at(at.stamp, clock_->now())));
        case Action::try_later:
            in_force_->since = clock_->now();
            return Step(Step::Next::in_force);
        case Action::move_aside:
            return Step(Step::Next::move_aside);
        case Action::defaults:
            break;
    }
    Step step(put_in_force(Config{}, InForce{at.stamp, read_failed, clock_->now()}));
    // A refused or failed read may be a moment in another program's work: it goes unsaid.
    const std::string_view why = version ? std::string_view(version->error)
                                         : (read_failed ? kNotRegularFile : std::string_view());
    if (!why.empty())
        step.notice = fmt::format("[设置] config.json 读不了（{}），用默认设置\n", why);
    return step;
}

// What the move aside of the broken `version` puts in force. Called with the lock held.
ConfigStore::Step ConfigStore::moved_aside(const SettingsVersion& version, MovedAside moved) {
    const auto now = clock_->now();
    switch (moved.outcome) {
        case MovedAside::Outcome::moved:
            return Step(put_in_force(Config{}, in_force_at(std::nullopt, now)),
                        fmt::format("[设置] config.json 读不懂（{}），改名留底后用默认设置\n",
                                    version.error));
        case MovedAside::Outcome::not_moved:
            // Not tried again while it stays as it is: the notice would repeat every settle time.
            return Step(put_in_force(Config{}, in_force_at(version.at.stamp, now)),
                        fmt::format("[设置] config.json 读不懂（{}），改名留底失败（{}），"
                                    "文件留在原处，用默认设置\n",
                                    version.error, os_error(moved.error)));
        case MovedAside::Outcome::another_file:
            break;
    }
    // The version now at the path was not judged: the next load reads it, whatever its stamp.
    pending_.reset();
    if (!in_force_) return Step(put_in_force(Config{}, in_force_at(std::nullopt, now)));
    return Step(settings_);
}

// Called with the lock held.
Config ConfigStore::put_in_force(Config settings, InForce in_force) {
    // Every version after the first fill is another writer's change, the defaults included.
    if (in_force_) reload_counter_.fetch_add(1);
    settings_ = std::move(settings);
    in_force_ = in_force;
    pending_.reset();
    ++fills_;
    return settings_;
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
        settings_ = std::move(copy);
        in_force_ = in_force_at(stamp, clock_->now());
        pending_.reset();
        ++fills_;
    }
    // After the cache is refreshed: a load between the rename and the refresh would take the
    // new file for an outside change, so that window is kept short.
    sync_folder(path->parent_path());
    return {};
}

}  // namespace tessel_lib::config
