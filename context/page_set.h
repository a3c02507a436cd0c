// The page set: the page build's files, each one Brotli stream, in a constant table keyed by
// absolute path, with the lookup rules a page request follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/webshell/page_host.h"

namespace tessel_context {

struct PageEntry {
    std::string_view path;                 // such as "/index.html"
    std::span<const std::uint8_t> brotli;  // the file, compressed
    std::size_t size = 0;                  // the file's size
};

class PageSet {
  public:
    PageSet() = default;
    PageSet(std::vector<PageEntry> entries, std::vector<std::string_view> script_hashes)
        : entries_(std::move(entries)), script_hashes_(std::move(script_hashes)) {}

    const std::vector<PageEntry>& entries() const { return entries_; }
    // CSP source expressions ('sha256-<base64>') of the documents' inline scripts; carried,
    // never applied.
    const std::vector<std::string_view>& script_hashes() const { return script_hashes_; }

    const PageEntry* find(std::string_view absolute_path) const;

    // The entry that answers a request path: one trailing "/" removed, percent-decoded
    // (invalid UTF-8 replaced), "" meaning index.html, then the path, the path + ".html", the
    // path + "/index.html" and last "/index.html". Fails with a not-found text.
    tessel_platform::Result<const PageEntry*> lookup(std::string_view request_path) const;

    // lookup(), decompressed in full for this request, with its content type.
    tessel_platform::Result<tessel_platform::webshell::ServedPage> serve(
        std::string_view request_path) const;

  private:
    std::vector<PageEntry> entries_;
    std::vector<std::string_view> script_hashes_;
};

// The page set compressed into the program at build time.
PageSet built_in_page_set();

// Content type of a page file: sniffed for known binary formats, else by the extension of
// `path` (HTML, script, style sheet), else HTML.
std::string page_content_type(std::string_view path, std::string_view content);

}  // namespace tessel_context
