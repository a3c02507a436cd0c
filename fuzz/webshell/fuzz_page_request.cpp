// Feeds one request target (and the rest of the input as a Range header) through the page
// host's readers: none may crash, and their answers must keep their promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "context/page_set.h"
#include "platform/webshell/bridge_script.h"
#include "platform/webshell/local_files.h"
#include "platform/webshell/url.h"

namespace ws = tessel_platform::webshell;

namespace {

// Stored (not compressed) Brotli streams: one metablock header byte per small file.
const tessel_context::PageSet& pages() {
    static const std::uint8_t empty[] = {6};  // an empty stream
    static const tessel_context::PageSet set({{"/index.html", empty, 0}, {"/cheat.html", empty, 0}},
                                             {});
    return set;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.find('\n');
    std::string_view target = input.substr(0, cut);
    std::string_view range = cut == std::string_view::npos ? "" : input.substr(cut + 1);

    ws::Target t = ws::split_target(target);
    std::string decoded = ws::percent_decode(t.path);
    check(decoded.size() <= t.path.size());
    std::string text = ws::to_valid_utf8(decoded);
    check(ws::to_valid_utf8(text) == text);
    (void)ws::query_value(t.query, "token");
    check(ws::percent_decode(ws::percent_encode(decoded)) == decoded);

    auto page = pages().lookup(t.path);
    check(page.ok());  // the settings document answers every path

    // Paths are judged before the disk is asked, so nonexistent scopes are enough here.
    auto file = ws::resolve_in_scopes(decoded, {"/nonexistent/icons", "/nonexistent/tutorials"});
    check(std::holds_alternative<ws::FileRefusal>(file));

    for (std::uint64_t file_size : {0ull, 1ull, 1000ull}) {
        auto r = ws::parse_range(range, file_size);
        if (auto* b = std::get_if<ws::ByteRange>(&r))
            check(b->first <= b->last && b->last < file_size);
    }
    std::string doc = ws::with_bridge(text, text, text);
    check(doc.size() >= text.size());
    return 0;
}
