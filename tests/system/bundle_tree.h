// Application bundles on a real disk for the simulated machine: folders, Info.plist files in
// XML or binary form, and .icns icons encoded by libicns.
#pragma once

// libicns declares its functions without C linkage.
extern "C" {
#include <icns.h>
}
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tessel_lib::system::test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& file, const std::string& data) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
}

// A property list with one dictionary of texts.
inline std::string plist_of(const std::vector<std::pair<std::string, std::string>>& texts,
                            bool binary) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : texts)
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    char* data = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    std::string out(data, length);
    std::free(data);
    plist_free(dict);
    return out;
}

// An icon family with one 128x128 (or 16x16) image of a single opaque colour, and its mask.
inline std::string icns_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool small = false) {
    icns_type_t type = small ? ICNS_16x16_32BIT_DATA : ICNS_128X128_32BIT_DATA;
    icns_type_t mask_type = small ? ICNS_16x16_8BIT_MASK : ICNS_128X128_8BIT_MASK;
    icns_family_t* family = nullptr;
    icns_create_family(&family);
    icns_image_t image{};
    icns_init_image_for_type(type, &image);
    for (std::size_t i = 0; i + 3 < image.imageDataSize; i += 4) {
        image.imageData[i] = r;
        image.imageData[i + 1] = g;
        image.imageData[i + 2] = b;
        image.imageData[i + 3] = 255;
    }
    icns_element_t* element = nullptr;
    icns_new_element_from_image(&image, type, &element);
    icns_set_element_in_family(&family, element);
    std::free(element);
    icns_image_t opaque{};
    icns_init_image_for_type(mask_type, &opaque);
    std::fill_n(opaque.imageData, opaque.imageDataSize, icns_byte_t{255});
    icns_element_t* mask = nullptr;
    icns_new_element_from_mask(&opaque, mask_type, &mask);
    icns_free_image(&opaque);
    icns_set_element_in_family(&family, mask);
    std::free(mask);
    icns_free_image(&image);
    icns_size_t size = 0;
    icns_byte_t* data = nullptr;
    icns_export_family_data(family, &size, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    std::free(data);
    std::free(family);
    return out;
}

inline std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An icon family of the given elements, each {type, data}, with no check of what they hold.
inline std::string family(const std::vector<std::pair<std::string, std::string>>& elements) {
    std::string body;
    for (const auto& [type, data] : elements)
        body += type + be32(8 + data.size()) + data;
    return "icns" + be32(8 + body.size()) + body;
}

struct BundleSpec {
    std::optional<std::string> id;  // none: an Info.plist without an identifier
    std::string icns;               // empty: no icon
    bool binary = false;
    std::string chinese_name;  // the localized display name, when set
};

// The bundle at the logical `path` under `root`.
inline void make_bundle(const fs::path& root, const std::string& path, const BundleSpec& spec) {
    fs::path bundle = root / fs::path(path).relative_path();
    std::vector<std::pair<std::string, std::string>> info{{"CFBundleName", bundle.stem().string()}};
    if (spec.id) info.emplace_back("CFBundleIdentifier", *spec.id);
    if (!spec.icns.empty()) {
        info.emplace_back("CFBundleIconFile", "AppIcon");
        write_file(bundle / "Contents/Resources/AppIcon.icns", spec.icns);
    }
    write_file(bundle / "Contents/Info.plist", plist_of(info, spec.binary));
    if (!spec.chinese_name.empty())
        write_file(bundle / "Contents/Resources/zh-Hans.lproj/InfoPlist.strings",
                   plist_of({{"CFBundleDisplayName", spec.chinese_name}}, true));
}

// The seeded machine's disk in the repository, made by scripts/make_seed_bundles.sh.
inline fs::path seed_disk() {
    return fs::path(TESSEL_SOURCE_DIR) / "seed/machine/disk";
}

// The system's generic application icon, where the machine under `root` keeps it.
inline void install_generic_icon(const fs::path& root) {
    const fs::path icon =
        "System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/"
        "GenericApplicationIcon.icns";
    fs::create_directories((root / icon).parent_path());
    fs::copy_file(seed_disk() / icon, root / icon, fs::copy_options::overwrite_existing);
}

}  // namespace tessel_lib::system::test
