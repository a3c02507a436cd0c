/*
 * Hands one mouse action to the guide's process by appending it as a line of JSON to a file in the
 * machine folder. The file is opened and closed on each call.
 */
#include "sim_machine/guide_mouse.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/atomic_file.h"

namespace tessel_sim_machine {

using tessel_platform::error;

tessel_platform::Result<void> send_guide_mouse(const std::filesystem::path& sim_dir,
                                               const nlohmann::json& action) {
    if (sim_dir.empty()) return error("guide lines need a machine folder (TESSEL_SIM_DIR)");
    // The compact form has no line breaks, and those inside strings are escaped, so one action is
    // one line. Bytes that are not UTF-8 are replaced; the default would throw.
    std::string line = action.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::string path = (sim_dir / "mouse.jsonl").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return error("cannot open " + path);
    // The outcome is kept so that the descriptor is closed on failure too.
    bool written = tessel_platform::write_all(fd, line);
    ::close(fd);
    if (!written) return error("cannot write " + path);
    return {};
}

}  // namespace tessel_sim_machine
