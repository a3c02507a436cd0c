// One request through the page host's checks and readers, from its header alone. Lines of the
// input: target, Range, Host, Origin, X-Tessel-Token, method ("-" for a header not sent; a
// line starting with "2" repeats the header). None may crash, and their answers must keep
// their promises: only the token opens the program's interfaces, and a local file that is
// served lies inside a scope, however its links point.
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "context/page_set.h"
#include "platform/utf8.h"
#include "platform/webshell/bridge_script.h"
#include "platform/webshell/local_files.h"
#include "platform/webshell/request_guard.h"
#include "platform/webshell/url.h"

namespace fs = std::filesystem;
namespace ws = tessel_platform::webshell;

namespace {

constexpr std::string_view kHost = "127.0.0.1:4000";
constexpr std::string_view kOrigin = "http://127.0.0.1:4000";
constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void check(bool ok) {
    if (!ok) std::abort();
}

// Stored (not compressed) Brotli streams: one metablock header byte per small file.
const tessel_context::PageSet& pages() {
    static const std::uint8_t empty[] = {6};  // an empty stream
    static const tessel_context::PageSet set({{"/index.html", empty, 0}, {"/cheat.html", empty, 0}},
                                             {});
    return set;
}

// The seeds name files in the scopes below this path, which stands for the private folder of
// the run: two runs at once (two checkouts) must not share one.
constexpr std::string_view kSeedRoot = "/tmp/tessel-fuzz-scopes";

// Two real scopes with files, a subfolder and links that point inside, across and outside.
struct Scopes {
    Scopes() {
        std::string folder = (fs::temp_directory_path() / "tessel-fuzz-scopes-XXXXXX").string();
        check(::mkdtemp(folder.data()) != nullptr);
        root = folder;
        fs::create_directories(root / "cache" / "icons");
        fs::create_directories(root / "tutorials" / "sub");
        std::ofstream(root / "cache" / "secret.txt") << "secret";
        std::ofstream(root / "cache" / "icons" / "a.png") << "png";
        std::ofstream(root / "tutorials" / "sub" / "v.mp4") << "mp4";
        std::error_code ec;
        fs::create_symlink(root / "cache" / "secret.txt", root / "tutorials" / "out", ec);
        fs::create_symlink("sub/v.mp4", root / "tutorials" / "in", ec);
        fs::create_symlink(root / "cache" / "icons" / "a.png", root / "tutorials" / "across", ec);
        fs::create_directory_symlink(root / "cache", root / "tutorials" / "up", ec);
        fs::create_symlink("loop", root / "tutorials" / "loop", ec);
        list = {root / "cache" / "icons", root / "tutorials"};
    }
    ~Scopes() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<fs::path> list;
};

// The path with the seeds' root replaced by the run's own.
std::string in_private_root(const std::string& path, const fs::path& root) {
    std::string_view rest(path);
    if (!rest.starts_with(kSeedRoot)) return path;
    rest.remove_prefix(kSeedRoot.size());
    return root.string() + std::string(rest);
}

bool inside(const fs::path& file, const fs::path& scope) {
    auto real = fs::weakly_canonical(scope).lexically_normal().native();
    auto f = file.lexically_normal().native();
    return f.size() > real.size() && f.starts_with(real) && f[real.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scopes scopes;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::array<std::string_view, 6> lines{};
    for (auto& line : lines) {
        std::size_t cut = input.find('\n');
        line = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
    }
    auto [target, range, host, origin, token, method] = lines;

    ws::Target t = ws::split_target(target);
    std::string decoded = ws::percent_decode(t.path);
    check(decoded.size() <= t.path.size());
    std::string text = tessel_platform::lossy_utf8(decoded);
    check(tessel_platform::lossy_utf8(text) == text);
    check(ws::percent_decode(ws::percent_encode(decoded)) == decoded);

    // The header checks.
    bool repeated = false;
    auto field = [&](std::string_view v) -> std::optional<std::string_view> {
        if (v == "-") return std::nullopt;
        if (v.starts_with('2')) {
            repeated = true;
            v.remove_prefix(1);
        }
        return v;
    };
    ws::RequestFacts facts{method, field(host), field(origin), target, field(token), repeated};
    ws::Admission admission = ws::admit_request(facts, {kHost, kOrigin, kToken});
    bool call = t.path.starts_with("/ipc/") || t.path.starts_with("/shell/");
    bool shows =
        facts.token == kToken || (t.path == "/events" && !facts.token &&
                                  ws::query_value(t.query, "token") == std::string(kToken));
    if (admission.admitted()) {
        check(!repeated && facts.host == kHost && method != "OPTIONS");
        check(!facts.origin || *facts.origin == kOrigin);
        if (call || t.path == "/events") check(shows);
        check(admission.shows_token == shows);
    } else {
        check(!admission.shows_token && admission.status() == (repeated ? 400u : 403u));
    }
    // Only the program's calls with the token ever have a body read.
    check(!admission.takes_body || (admission.shows_token && call && method == "POST"));
    // The file origin opens no interface, whatever the request shows.
    ws::Admission to_files = ws::admit_request(facts, {kHost, kOrigin, std::nullopt});
    check(!to_files.shows_token && !to_files.takes_body);
    (void)ws::refusal_text(admission.refusal);

    auto page = pages().lookup(t.path);
    check(page.ok());  // the settings document answers every path

    auto file = ws::resolve_in_scopes(in_private_root(decoded, scopes.root), scopes.list);
    if (auto* path = std::get_if<fs::path>(&file)) {
        check(inside(*path, scopes.list[0]) || inside(*path, scopes.list[1]));
        (void)ws::file_content_type(*path);
    }

    for (std::uint64_t file_size : {0ull, 1ull, 1000ull}) {
        auto r = ws::parse_range(range, file_size);
        if (auto* b = std::get_if<ws::ByteRange>(&r))
            check(b->first <= b->last && b->last < file_size);
    }
    std::string doc = ws::with_bridge(text, text, text);
    check(doc.size() >= text.size());
    return 0;
}
