/*
 * Checks how a page set turns a request path into a body and a content type. The fixture
 * compresses short texts that name their own path, so a served body reveals which entry was chosen
 * and that it was decompressed. Lookup, failure and content-type rules are tested on such small
 * sets. The last test then runs the table built into the program through the same serve call and
 * follows the asset links in its two documents.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

#include "context/page_set.h"

namespace {

using tessel_context::PageEntry;
using tessel_context::PageSet;

std::vector<std::uint8_t> compress(const std::string& s) {
    // size works in both directions: the encoder reads it as the capacity of the buffer and
    // overwrites it with the number of bytes produced, which the resize below relies on.
    std::size_t size = BrotliEncoderMaxCompressedSize(s.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const std::uint8_t*>(s.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// A page set of the seven files with their content equal to their path.
struct Fixture {
    std::vector<std::string> paths = {"/index.html",
                                      "/cheat.html",
                                      "/assets/main-AAAA.js",
                                      "/assets/cheatsheet-BBBB.js",
                                      "/assets/cheat-CCCC.js",
                                      "/assets/dev-settings-entry-DDDD.js",
                                      "/assets/cheatsheet-EEEE.css"};
    std::vector<std::vector<std::uint8_t>> streams;
    PageSet set;
    Fixture() {
        std::vector<PageEntry> entries;
        for (const auto& p : paths)
            streams.push_back(compress("content of " + p));
        // An entry pairs the compressed stream with the length of the uncompressed text. For
        // /cheat.html that is 11 + 11 = 22 bytes.
        for (std::size_t i = 0; i < paths.size(); ++i)
            entries.push_back({paths[i], streams[i], ("content of " + paths[i]).size()});
        set = PageSet(std::move(entries), {});
    }
};

TEST(PageSet, LookupRules) {
    Fixture f;
    struct Case {
        std::string request, entry, type;
    };
    // Several spellings lead to one entry: a missing leading slash, a trailing slash, an omitted
    // ".html" and percent escapes (%63 is "c") all reach /cheat.html. The extension is compared
    // without case, as ".CSS" shows, and bytes that are not valid UTF-8 still fall back instead of
    // failing.
    std::vector<Case> cases = {
        {"", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/index.html", "/index.html", "text/html; charset=utf-8"},
        {"/cheat", "/cheat.html", "text/html; charset=utf-8"},
        {"/cheat/", "/cheat.html", "text/html; charset=utf-8"},
        {"/cheat.html/", "/cheat.html", "text/html; charset=utf-8"},
        {"/%63heat.html", "/cheat.html", "text/html; charset=utf-8"},
        {"cheat.html", "/cheat.html", "text/html; charset=utf-8"},
        {"/assets/main-AAAA.js", "/assets/main-AAAA.js", "text/javascript; charset=utf-8"},
        {"/assets/cheatsheet-EEEE.css", "/assets/cheatsheet-EEEE.css", "text/css; charset=utf-8"},
        // An asset of an older build gets the settings document, typed by the name asked for.
        {"/assets/main-OLD.js", "/index.html", "text/javascript; charset=utf-8"},
        {"/assets/old-BBBB.CSS", "/index.html", "text/css; charset=utf-8"},
        {"/assets/%FF%FE.js", "/index.html", "text/javascript; charset=utf-8"},
        {"/unknown", "/index.html", "text/html; charset=utf-8"},
        {"/../../etc/passwd", "/index.html", "text/html; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto page = f.set.serve(c.request);
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(page->entry, c.entry);
        EXPECT_EQ(page->body, "content of " + c.entry);
        EXPECT_EQ(page->content_type, c.type);
    }
}

TEST(PageSet, FailuresAreErrors) {
    std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    PageSet only_cheat({{"/cheat.html", junk, 4}}, {});
    // With no /index.html in the set the fallback has nothing to serve, so an unknown path becomes
    // an error that names it without the leading slash.
    auto missing = only_cheat.serve("/x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "page not found: x");
    // Here the entry exists but its bytes do not decode. Only the path is looked for in the
    // message, which leaves the rest of the wording free.
    auto corrupt = only_cheat.serve("/cheat.html");
    ASSERT_FALSE(corrupt.ok());
    EXPECT_NE(corrupt.error().find("/cheat.html"), std::string::npos);
}

TEST(PageSet, ContentTypeSniffsBinaryFormatsFirst) {
    // The PNG signature outweighs the .js name. In the last case below, the dot belongs to a
    // directory, so "/a.dir/b" has no extension and is typed as HTML.
    EXPECT_EQ(tessel_context::page_content_type("/a.js", "\x89PNG\r\n\x1a\nrest"), "image/png");
    EXPECT_EQ(tessel_context::page_content_type("/a.svg", "<svg/>"), "image/svg+xml");
    EXPECT_EQ(tessel_context::page_content_type("/a.dir/b", "x"), "text/html; charset=utf-8");
}

// The table compressed into the program: seven files that decode, and documents that refer
// only to assets the table holds.
TEST(BuiltInPageSet, HoldsTheSevenFilesOfOnePageBuild) {
    PageSet set = tessel_context::built_in_page_set();
    ASSERT_EQ(set.entries().size(), 7u);
    for (const auto& e : set.entries()) {
        SCOPED_TRACE(std::string(e.path));
        auto page = set.serve(e.path);
        ASSERT_TRUE(page.ok()) << page.error();
        EXPECT_EQ(page->body.size(), e.size);
        EXPECT_EQ(page->entry, e.path);
    }
    for (const char* doc : {"/index.html", "/cheat.html"}) {
        std::string html = set.serve(doc)->body;
        // The backslash before the last quote keeps the characters )" from ending the raw string
        // early. The src/href group does not capture, so the asset path is capture 1.
        std::regex asset(R"((?:src|href)="(/assets/[^"]+)\")");
        int refs = 0;
        // The iterator refers to html and asset without copying them, so both must be named
        // variables that outlive the loop.
        for (std::sregex_iterator it(html.begin(), html.end(), asset), end; it != end; ++it, ++refs)
            EXPECT_NE(set.find((*it)[1].str()), nullptr) << doc << " refers to " << (*it)[1];
        // Without a minimum count, a pattern that matched nothing would let the loop above pass
        // unnoticed.
        EXPECT_GE(refs, 3) << doc;
        EXPECT_EQ(html.find("<script>"), std::string::npos) << doc << " holds an inline script";
    }
    // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one "="; the single
    // quotes are part of the stored text.
    for (auto hash : set.script_hashes())
        EXPECT_TRUE(
            std::regex_match(std::string(hash), std::regex(R"('sha256-[A-Za-z0-9+/]{43}=')")));
}

}  // namespace
