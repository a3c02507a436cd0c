/*
 * Answers page requests from the compressed table. serve normalizes the request path, lets lookup
 * try candidates in order until find matches one exactly, decompresses that entry and picks a
 * content type from its bytes or the requested name. No decompressed page is kept, so each request
 * does the work again, and a missing or undecodable page comes back as an error result.
 */
#include "context/page_set.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "platform/webshell/brotli.h"
#include "platform/webshell/url.h"

namespace tessel_context {

using tessel_platform::error;
using tessel_platform::Result;
using tessel_platform::webshell::ServedPage;

// Exact, case-sensitive match; the pointer refers into entries_ and is null when nothing matches.
const PageEntry* PageSet::find(std::string_view absolute_path) const {
    for (const auto& e : entries_)
        if (e.path == absolute_path) return &e;
    return nullptr;
}

namespace {

// The request path as the table is searched with: one trailing "/" and one leading "/" gone,
// percent-decoded, "index.html" for nothing.
std::string table_path(std::string_view request_path) {
    // Removed before decoding, so an encoded "%2F" at the end survives as a slash in the result.
    if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
    std::string path =
        tessel_platform::lossy_utf8(tessel_platform::webshell::percent_decode(request_path));
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    return path;
}

}  // namespace

Result<const PageEntry*> PageSet::lookup(std::string_view request_path) const {
    std::string path = table_path(request_path);
    // "/docs/" becomes "docs" and tries "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html"; the error below is reached only when the table lacks that last entry.
    for (const std::string& candidate : {"/" + path, "/" + path + ".html",
                                         "/" + path + "/index.html", std::string("/index.html")}) {
        if (const PageEntry* e = find(candidate)) return e;
    }
    return error(fmt::format("page not found: {}", path));
}

Result<ServedPage> PageSet::serve(std::string_view request_path) const {
    auto entry = lookup(request_path);
    if (!entry) return error(entry.error());
    const PageEntry& e = **entry;
    auto body = tessel_platform::webshell::brotli_decompress(e.brotli, e.size);
    if (!body) return error(fmt::format("page {} cannot be decoded: {}", e.path, body.error()));
    // The type follows the requested name, also when an old asset name falls back to the
    // settings document: a page that asked for a script gets no document to run as one.
    std::string type = page_content_type(table_path(request_path), *body);
    // The path is the entry's own, so a fallback reports "/index.html" whatever was requested.
    return ServedPage{std::string(e.path), std::move(type), std::move(*body)};
}

std::string page_content_type(std::string_view path, std::string_view content) {
    auto starts = [&](std::string_view magic) { return content.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (starts("RIFF") && content.substr(8, 4) == "WEBP") return "image/webp";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    // The explicit length is needed: read as a C string, the literal would end at its leading zero
    // byte, and the empty prefix would match any content.
    if (starts(std::string_view("\0asm", 4))) return "application/wasm";
    std::string ext;
    // A dot counts only in the last segment: "v1.2/page" has no extension and ends up as HTML.
    if (auto dot = path.rfind('.');
        dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos)
        ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "ico") return "image/x-icon";
    return "text/html; charset=utf-8";
}

}  // namespace tessel_context
