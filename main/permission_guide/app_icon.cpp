/*
 * Finds the icon and the display name of an application from its path. For the icon, the bundle's
 * property list names an icon file, and the best PNG inside that file becomes the image; when a
 * step yields nothing, the generic file icon is used instead. The name is cut from the path text
 * alone, without reading the disk.
 */
#include "app_icon.h"

#include <array>
#include <filesystem>

#include "platform/file_text.h"
#include "platform/property_list.h"

namespace tessel_guide {

namespace fs = std::filesystem;

namespace {

// The caller must make sure that four bytes exist at this offset. Each goes through uint8_t first,
// as a negative char would otherwise fill the higher bits with ones.
std::uint32_t bigEndian32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The "Contents" folder of a macOS bundle, or the bundle itself for a flat one.
fs::path contentsOf(const fs::path& bundle) {
    std::error_code ec;
    if (fs::is_directory(bundle / "Contents", ec)) return bundle / "Contents";
    return bundle;
}

std::optional<std::string> iconFileName(const fs::path& contents) {
    auto data =
        tessel_platform::read_file_text(contents / "Info.plist", tessel_platform::kMaxPlistBytes);
    if (!data) return std::nullopt;
    return tessel_platform::plist_text(*data, "CFBundleIconFile");
}

std::shared_ptr<const Image> bundleIcon(const fs::path& bundle) {
    std::error_code ec;
    if (!fs::is_directory(bundle, ec)) return nullptr;
    fs::path contents = contentsOf(bundle);
    auto name = iconFileName(contents);
    if (!name || name->empty()) return nullptr;
    // "AppIcon" and "AppIcon.icns" both lead to "AppIcon.icns".
    std::string stem = fs::path(*name).replace_extension().string();
    // A slash could lead the path out of the Resources folder.
    if (stem.empty() || stem.find('/') != std::string::npos) return nullptr;
    auto bytes = tessel_platform::read_file_text(contents / "Resources" / (stem + ".icns"));
    if (!bytes) return nullptr;
    auto png = pngFromIcns(*bytes);
    if (!png) return nullptr;
    return pngImage(*png);
}

}  // namespace

std::optional<std::string> pngFromIcns(const std::string& bytes) {
    if (bytes.size() < 8 || bytes.compare(0, 4, "icns") != 0) return std::nullopt;
    // A declared size beyond the real one is cut down, so a truncated file is not read past its
    // end.
    std::size_t total = std::min<std::size_t>(bigEndian32(bytes, 4), bytes.size());
    // Preferred entries: large enough for a 60-point icon at two pixels per point first.
    static const std::array<const char*, 8> preferred = {"ic08", "ic13", "ic09", "ic14",
                                                         "ic07", "ic10", "ic12", "ic11"};
    std::array<std::optional<std::string>, preferred.size()> found;
    std::size_t at = 8;
    while (at + 8 <= total) {
        std::uint32_t length = bigEndian32(bytes, at + 4);
        // The length includes the entry's own 8-byte header: 20 at offset 8 means 12 data bytes
        // and a next entry at 28. Below 8 the subtraction further down would wrap, and 0 would
        // never advance.
        if (length < 8 || length > total - at) break;
        std::string type = bytes.substr(at, 4);
        std::string data = bytes.substr(at + 8, length - 8);
        for (std::size_t i = 0; i < preferred.size(); ++i) {
            // Entries in another format are passed over; of two with the same type, the later one
            // stays.
            if (type == preferred[i] && data.compare(0, 4, "\x89PNG") == 0) found[i] = data;
        }
        at += length;
    }
    for (auto& f : found) {
        if (f) return f;
    }
    return std::nullopt;
}

std::shared_ptr<const Image> appIcon(const std::string& path) {
    if (auto icon = bundleIcon(path)) return icon;
    return genericFileIcon();
}

std::string appName(const std::string& path) {
    fs::path p(path);
    std::string name = p.filename().string();
    // A trailing slash leaves the filename empty: "/Applications/Foo.app/" takes "Foo.app" from
    // the parent.
    if (name.empty()) name = p.parent_path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".app") == 0) {
        name.erase(name.size() - 4);
    }
    return name;
}

}  // namespace tessel_guide
