/*
 * Mirrors permission files into the simulated machine. The constructor seeds a new folder, reads
 * both grants and starts a thread; that thread reads only the accessibility grant again, until the
 * destructor wakes and joins it.
 */
#include "permission_folder.h"

#include <chrono>
#include <fstream>

namespace tessel_app {

namespace {

namespace fs = std::filesystem;

// How often a grant made in the folder is looked for; a person waits no longer than this.
constexpr auto kTrustPoll = std::chrono::milliseconds(200);

void seed_permission(const fs::path& dir, const char* kind, bool granted) {
    if (granted) std::ofstream(dir / kind) << "";
}

}  // namespace

PermissionFolder::PermissionFolder(const fs::path& sim_dir, bool seed_trusted, bool seed_input,
                                   tessel_platform::sim::SimAccessibility& accessibility,
                                   tessel_platform::sim::SimHidReader& hid_reader)
    : dir_(sim_dir / "permissions"), accessibility_(accessibility) {
    std::error_code ec;
    // create_directories returns true only when it made the folder, so nothing is seeded if that
    // failed or another process made it first.
    if (!fs::exists(dir_, ec) && fs::create_directories(dir_, ec)) {
        seed_permission(dir_, "accessibility", seed_trusted);
        seed_permission(dir_, "inputMonitoring", seed_input);
    }
    hid_reader.set_access(granted("inputMonitoring") ? tessel_platform::HidAccess::Granted
                                                     : tessel_platform::HidAccess::Denied);
    accessibility_.set_trusted(granted("accessibility"));
    watcher_ = std::thread([this] { follow_trust(); });
}

PermissionFolder::~PermissionFolder() {
    {
        // Set under the mutex so that the wake-up cannot fall between the watcher's check of
        // stopping_ and its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

bool PermissionFolder::granted(const char* kind) const {
    std::error_code ec;
    return fs::exists(dir_ / kind, ec);
}

void PermissionFolder::follow_trust() {
    std::unique_lock lock(mutex_);
    // wait_for gives false on a timeout, which runs one more poll, and true once stopping_ is set,
    // which ends the thread.
    while (!wake_.wait_for(lock, kTrustPoll, [this] { return stopping_; }))
        accessibility_.set_trusted(granted("accessibility"));
}

}  // namespace tessel_app
