/*
 * Requests files from the host's second port and checks which paths it serves and how it answers
 * Range headers. The fixture lays out files inside and outside two permitted folders, with links
 * that cross the border, and the tests compare status, headers and bytes. The range parser is also
 * tested alone, without a host.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/webshell/local_files.h"
#include "platform/webshell/url.h"

namespace webshell_test {
namespace {

class LocalFilesTest : public HostFixture {
  protected:
    // The base SetUp must run first, since it sets the folder paths used here. secret.txt lies
    // right beside the icons folder, so the paths that climb out of it name a file that exists,
    // and a 403 cannot be mistaken for a missing file.
    void SetUp() override {
        HostFixture::SetUp();
        write(icons_ / "com.apple.Safari.png", "\x89PNG\r\n\x1a\nicon");
        write(icons_ / "sub" / "b.png", "b");
        write(icons_.parent_path() / "secret.txt", "outside icons");
        write(tutorials_ / "a" / "intro.mp4", video());
        write(tutorials_ / "名 #1?.mp4", "odd name");
        // Three links test where a path ends up, not how it is spelled: escape.png leads out of
        // icons, inside.png stays within it, and "up" leads from tutorials to the whole temporary
        // folder.
        fs::create_symlink(icons_.parent_path() / "secret.txt", icons_ / "escape.png");
        fs::create_symlink(icons_ / "sub" / "b.png", icons_ / "inside.png");
        fs::create_directory_symlink(dir_, tutorials_ / "up");
    }

    // Makes 307200 bytes whose pattern repeats only every 251 bytes, so a slice taken a few bytes
    // off does not match.
    static std::string video() {
        std::string v;
        for (int i = 0; i < 300 * 1024; ++i)
            v += static_cast<char>(i * 7 % 251);
        return v;
    }

    Reply get(const std::string& target, std::map<std::string, std::string> headers = {}) {
        return send(files_port(), Request{"GET", target, std::move(headers), ""});
    }
    std::string url(const fs::path& p) { return "/asset/" + ws::percent_encode(p.string()); }
};

TEST_F(LocalFilesTest, OnlyFilesInsideTheScopesAreServed) {
    struct Case {
        std::string name;
        std::string target;
        int status;
    };
    const std::string icons = ws::percent_encode(icons_.string());
    // Outside the folders the answer is 403, whether or not the file exists; 404 is for a missing
    // file inside them or a target that is not under /asset/.
    std::vector<Case> cases = {
        {"icon", url(icons_ / "com.apple.Safari.png"), 200},
        {"icon in a subfolder", url(icons_ / "sub" / "b.png"), 200},
        {"tutorial, any depth", url(tutorials_ / "a" / "intro.mp4"), 200},
        {"blanks, #, ? and Chinese in the name", url(tutorials_ / "名 #1?.mp4"), 200},
        {"link that stays inside", url(icons_ / "inside.png"), 200},
        {"cache folder outside icons", url(icons_.parent_path() / "secret.txt"), 403},
        {"dot-dot", url(icons_) + "%2F..%2Fsecret.txt", 403},
        {"encoded dot-dot", "/asset/" + icons + "%2F%2e%2e%2Fsecret.txt", 403},
        {"plain slashes and dot-dot", "/asset/" + icons_.string() + "/../secret.txt", 403},
        {"link out of the scope", url(icons_ / "escape.png"), 403},
        {"folder link out of the scope",
         url(tutorials_ / "up" / "Caches" / "com.brindle.tessel" / "secret.txt"), 403},
        {"the scope folder itself", url(icons_), 403},
        {"relative path", "/asset/" + ws::percent_encode("icons/com.apple.Safari.png"), 403},
        {"elsewhere on the disk", url("/etc/passwd"), 403},
        {"missing file inside", url(icons_ / "missing.png"), 404},
        {"not a file URL", "/index.html", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.target).status, c.status);
    }
    Reply icon = get(url(icons_ / "com.apple.Safari.png"));
    EXPECT_EQ(icon.header("content-type"), "image/png");
    EXPECT_EQ(icon.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(icon.header("content-security-policy"), "sandbox");
    EXPECT_FALSE(icon.has("access-control-allow-origin"));
    // An Origin header is optional here, but when sent it must be the page's own.
    EXPECT_EQ(get(url(icons_ / "sub" / "b.png"), {{"Origin", host_->origin()}}).status, 200);
    EXPECT_EQ(get(url(icons_ / "sub" / "b.png"), {{"Origin", "http://evil.example"}}).status, 403);
}

TEST_F(LocalFilesTest, ByteRangesLetVideosSeek) {
    const std::string v = video();
    const std::string size = std::to_string(v.size());
    struct Case {
        std::string range;
        int status;
        std::string content_range;
        std::size_t first, count;
    };
    // The file has 307200 bytes, so its last index is 307199. "-50" means the last 50 bytes,
    // 307150 to 307199; an end of 999999 is cut to 307199; a start of 307200 is one past the end
    // and gives 416. Several ranges or another unit are ignored, and the whole file comes back
    // with 200.
    std::vector<Case> cases = {
        {"", 200, "", 0, v.size()},
        {"bytes=0-99", 206, "bytes 0-99/" + size, 0, 100},
        {"bytes=100000-", 206, "bytes 100000-" + std::to_string(v.size() - 1) + "/" + size, 100000,
         v.size() - 100000},
        {"bytes=-50", 206,
         "bytes " + std::to_string(v.size() - 50) + "-" + std::to_string(v.size() - 1) + "/" + size,
         v.size() - 50, 50},
        {"bytes=307100-999999", 206, "bytes 307100-307199/" + size, 307100, 100},
        {"bytes=307200-", 416, "bytes */" + size, 0, 0},
        {"bytes=0-1,5-6", 200, "", 0, v.size()},
        {"items=0-1", 200, "", 0, v.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        std::map<std::string, std::string> h;
        if (!c.range.empty()) h["Range"] = c.range;
        Reply r = get(url(tutorials_ / "a" / "intro.mp4"), h);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-range"), c.content_range);
        EXPECT_EQ(r.header("content-type"), c.status == 416 ? "" : "video/mp4");
        if (c.status != 416) {
            EXPECT_EQ(r.header("accept-ranges"), "bytes");
            // Compared inside EXPECT_TRUE so that a failure prints the body's size and not 300 KB
            // of bytes.
            EXPECT_TRUE(r.body == v.substr(c.first, c.count)) << r.body.size();
        }
    }
    Reply head = send(files_port(), Request{"HEAD", url(tutorials_ / "a" / "intro.mp4"), {}, ""});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), size);
}

TEST(ParseRange, ReadsOneRangeAndIgnoresTheRest) {
    using ws::ByteRange;
    using ws::Unsatisfiable;
    using ws::WholeFile;
    struct Case {
        std::string header;
        std::uint64_t size;
        ws::RangeRequest want;
    };
    // Both ends of a ByteRange are inclusive. For size 10, "-3" starts at 10 - 3 = 7 and ends at
    // 9, and "-30" is cut to start at 0. A start at or past the size, a suffix of zero or an empty
    // file cannot be satisfied. Text that is no valid single range means the whole file, including
    // 18446744073709551616, which is 2^64 and must not wrap round to 0.
    std::vector<Case> cases = {
        {"bytes=0-0", 10, ByteRange{0, 0}},
        {" bytes=2-4 ", 10, ByteRange{2, 4}},
        {"bytes=8-", 10, ByteRange{8, 9}},
        {"bytes=-3", 10, ByteRange{7, 9}},
        {"bytes=-30", 10, ByteRange{0, 9}},
        {"bytes=5-100", 10, ByteRange{5, 9}},
        {"bytes=10-", 10, Unsatisfiable{}},
        {"bytes=-0", 10, Unsatisfiable{}},
        {"bytes=0-", 0, Unsatisfiable{}},
        {"bytes=4-2", 10, WholeFile{}},
        {"bytes=a-b", 10, WholeFile{}},
        {"bytes=1-2,4-5", 10, WholeFile{}},
        {"bytes=18446744073709551616-", 10, WholeFile{}},
        {"", 10, WholeFile{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ws::parse_range(c.header, c.size), c.want);
    }
}

}  // namespace
}  // namespace webshell_test
