/*
 * Holds each permission in one of two places: a flag in memory, or, once a folder has been shared,
 * the mere existence of a file named after the kind. Every query and change checks under the mutex
 * whether dir_ is set and uses that place alone, so the map is not consulted after the switch.
 */
#include "sim_machine/permission_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tessel_sim_machine {

namespace fs = std::filesystem;

namespace {

tessel_platform::Result<void> write_grant(const fs::path& file) {
    // Nothing is written and nothing truncated, as only existence counts; granting twice therefore
    // succeeds.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return tessel_platform::error(fmt::format("cannot create {}", file.string()));
    ::close(fd);
    return {};
}

}  // namespace

Permissions::Permissions() : memory_{{kAccessibility, true}, {kInputMonitoring, true}} {}

void Permissions::share_folder(const fs::path& sim_dir, bool seed_trusted, bool seed_input) {
    const fs::path dir = sim_dir / "permissions";
    std::error_code ec;
    // Seeds only when this call created the folder, so that a permission revoked earlier stays
    // revoked at the next start.
    if (!fs::exists(dir, ec) && fs::create_directories(dir, ec)) {
        if (seed_trusted) (void)write_grant(dir / kAccessibility);
        if (seed_input) (void)write_grant(dir / kInputMonitoring);
    }
    std::lock_guard lock(mutex_);
    dir_ = dir;
}

bool Permissions::granted(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    if (!dir_) {
        auto it = memory_.find(kind);
        return it != memory_.end() && it->second;
    }
    std::error_code ec;
    return fs::exists(*dir_ / kind, ec);
}

tessel_platform::Result<void> Permissions::set(const std::string& kind, bool granted) {
    std::lock_guard lock(mutex_);
    if (!dir_) {
        memory_[kind] = granted;
        return {};
    }
    const fs::path file = *dir_ / kind;
    if (granted) return write_grant(file);
    std::error_code ec;
    fs::remove(file, ec);
    // Removing a file that is already gone sets no error, so revoking twice succeeds.
    if (ec) return tessel_platform::error(fmt::format("cannot remove {}", file.string()));
    return {};
}

}  // namespace tessel_sim_machine
