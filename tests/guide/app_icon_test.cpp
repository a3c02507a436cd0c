/*
 * Checks how an app's icon and display name are found from its path. The helpers build real
 * bundles in a temporary folder: a PNG drawn by cairo is wrapped in an icns container and stored
 * beside an Info.plist. appIcon is then run on whole bundles, pngFromIcns on container bytes
 * alone, and appName on plain paths.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_icon.h"
#include "tests/support/temp_dir.h"

using namespace tessel_guide;
namespace fs = std::filesystem;

namespace {

// Makes a blank square image, so only its size tells one icon from another.
std::string pngBytes(int side) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    std::string out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned int n) {
            // The callback becomes a C function pointer and cannot capture, so the string travels
            // through the closure argument.
            static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// Most significant byte first, as icns lengths are stored: 24 becomes 00 00 00 18.
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Both lengths include their own 8-byte header: 16 bytes of data make an entry of 24 and a file of
// 32.
std::string icns(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body;
    for (auto& [type, data] : entries)
        body += type + be32(std::uint32_t(data.size() + 8)) + data;
    return "icns" + be32(std::uint32_t(body.size() + 8)) + body;
}

void write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the data is on disk before
    // anything reads it.
    std::ofstream(p, std::ios::binary) << data;
}

// iconKey is inserted as raw XML, which lets a case leave the key out or give it the wrong type.
std::string plist(const std::string& iconKey) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleName</key><string>Keyloft</string>" +
           iconKey + "</dict></plist>";
}

struct AppIconTest : ::testing::Test {
    tessel_test::TempDir tmp{"guide-icons"};
    // Must stay below tmp, because members are initialised in the order of declaration.
    fs::path root = tmp.path();

    fs::path bundle(const std::string& name, const std::string& iconKey,
                    const std::optional<std::string>& icon) {
        fs::path app = root / name;
        write(app / "Contents/Info.plist", plist(iconKey));
        if (icon) write(app / "Contents/Resources/AppIcon.icns", *icon);
        return app;
    }
};

TEST_F(AppIconTest, UsesTheBundlesIconFileOrFallsBackToTheWorkspaceIcon) {
    // The two entries differ in size, so a result of 64 shows which one was taken.
    std::string good = icns({{"ic07", pngBytes(16)}, {"ic08", pngBytes(64)}});
    const std::string key = "<key>CFBundleIconFile</key><string>AppIcon.icns</string>";
    const std::string bare = "<key>CFBundleIconFile</key><string>AppIcon</string>";
    // own says whether the bundle's icon is expected instead of the generic one. The corrupt file
    // passes its length, 15, explicitly because the text contains zero bytes; its header claims
    // 64.
    struct Case {
        const char* name;
        fs::path path;
        bool own;
    } cases[] = {
        {"name with extension", bundle("A.app", key, good), true},
        {"name without extension", bundle("B.app", bare, good), true},
        {"no icon key", bundle("C.app", "", good), false},
        {"icon key not a string",
         bundle("D.app", "<key>CFBundleIconFile</key><integer>1</integer>", good), false},
        {"icon file missing", bundle("E.app", key, std::nullopt), false},
        {"icon file corrupt", bundle("F.app", key, std::string("icns\0\0\0\x40garbage", 15)),
         false},
        {"icon without a PNG", bundle("G.app", key, icns({{"ic08", "not a png"}})), false},
        {"a folder that is no bundle", root, false},
        {"nothing there", root / "missing.app", false},
    };
    for (auto& c : cases) {
        auto icon = appIcon(c.path.string());
        ASSERT_TRUE(icon) << c.name;
        EXPECT_EQ(icon != genericFileIcon(), c.own) << c.name;
        if (c.own) {
            EXPECT_EQ(icon->size(), (Size{64, 64})) << c.name << ": the 256-entry is preferred";
        }
    }
}

TEST(PngFromIcns, StopsAtEntriesThatDoNotFit) {
    std::string png = pngBytes(8);
    std::string file = icns({{"ic07", png}});
    EXPECT_EQ(pngFromIcns(file), png);
    std::string lying = file;
    // Offset 12 is the top byte of the entry's length, after the 8-byte file header and the 4-byte
    // type. The cut file below ends right there, before any length.
    lying[12] = '\x7f';  // the entry claims more bytes than there are
    EXPECT_FALSE(pngFromIcns(lying));
    EXPECT_FALSE(pngFromIcns(file.substr(0, 12)));
    EXPECT_FALSE(pngFromIcns("icon"));
}

// The bundle's own icon file: a large element the guide draws (PNG), not only JPEG 2000 ones,
// or the guide shows the generic icon for Keyloft itself.
TEST(PngFromIcns, TheShippedIconHasAnElementTheGuideDraws) {
    std::ifstream in(fs::path(TESSEL_SOURCE_DIR) / "icons/icon.icns", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(pngFromIcns(bytes));
}

// One trailing slash is ignored and one suffix is removed, so a.app.app keeps its first. A name
// that is nothing but the suffix becomes empty.
TEST(AppName, DropsOnlyAFinalDotApp) {
    EXPECT_EQ(appName("/Applications/Keyloft.app"), "Keyloft");
    EXPECT_EQ(appName("/Applications/Keyloft.app/"), "Keyloft");
    EXPECT_EQ(appName("/usr/local/bin/Keyloft"), "Keyloft");
    EXPECT_EQ(appName("/x/a.app.app"), "a.app");
    EXPECT_EQ(appName("/x/.app"), "");
}

}  // namespace
