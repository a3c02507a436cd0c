#include "config/config.h"

namespace tessel_lib::config {

tessel_platform::Result<std::filesystem::path> config_dir(const tessel_platform::Environment& env) {
    if (!env.home) return tessel_platform::error(std::string(kNoHomeError));
    // HOME is taken as it is: an empty one gives a folder relative to the current one.
    return std::filesystem::path(*env.home) / "Library/Application Support" / "com.brindle.tessel";
}

tessel_platform::Result<std::filesystem::path> config_path(
    const tessel_platform::Environment& env) {
    auto dir = config_dir(env);
    if (!dir) return dir;
    return *dir / "config.json";
}

}  // namespace tessel_lib::config
