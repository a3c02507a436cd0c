#include "system/app_icons.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include <fmt/format.h>

namespace tessel_lib::system {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `data` to a fresh sibling of `file` and renames it into place, so that a reader never
// sees half an icon: a file that exists is served unchanged forever, so it must be whole.
bool write_whole(const fs::path& file, std::string_view data) {
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path temp =
            file.parent_path() / fmt::format(".icon-{}-{:08x}.tmp", ::getpid(), random());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        bool written = write_all(fd, data);
        written = ::close(fd) == 0 && written;
        if (written && ::rename(temp.c_str(), file.c_str()) == 0) return true;
        ::unlink(temp.c_str());
        return false;
    }
    return false;
}

}  // namespace

std::optional<std::string> app_icon_png(const tessel_platform::Environment& env,
                                        tessel_platform::AppBundles& bundles, std::string_view key,
                                        std::string_view app_path) {
    if (!env.home || env.home->empty()) return std::nullopt;
    if (key.empty() || key.find('\0') != std::string_view::npos) return std::nullopt;
    std::string name(key);
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(*env.home) / kIconCacheDir;
    const fs::path file = dir / (name + ".png");
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file.string();
    fs::create_directories(dir, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> png = bundles.icon_png(std::string(app_path), kIconPoints);
    if (!png || png->empty()) return std::nullopt;
    if (!write_whole(file, *png)) return std::nullopt;
    return file.string();
}

}  // namespace tessel_lib::system
