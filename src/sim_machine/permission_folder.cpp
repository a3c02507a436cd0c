#include "sim_machine/permission_folder.h"

#include <fstream>

namespace tessel_sim_machine {

namespace {

namespace fs = std::filesystem;

bool granted(const fs::path& dir, const char* kind) {
    std::error_code ec;
    return fs::exists(dir / kind, ec);
}

}  // namespace

void share_permission_folder(const fs::path& sim_dir, bool seed_trusted, bool seed_input,
                             tessel_platform::sim::SimAccessibility& accessibility,
                             tessel_platform::sim::SimHidReader& hid_reader) {
    const fs::path dir = sim_dir / "permissions";
    std::error_code ec;
    if (!fs::exists(dir, ec) && fs::create_directories(dir, ec)) {
        if (seed_trusted) std::ofstream(dir / "accessibility") << "";
        if (seed_input) std::ofstream(dir / "inputMonitoring") << "";
    }
    hid_reader.set_access(granted(dir, "inputMonitoring") ? tessel_platform::HidAccess::Granted
                                                          : tessel_platform::HidAccess::Denied);
    accessibility.follow_trust([dir] { return granted(dir, "accessibility"); });
}

}  // namespace tessel_sim_machine
