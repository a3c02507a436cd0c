/*
 * Decides which file a requested path may reach, what type it is sent as and which of its bytes
 * are wanted. resolve_in_scopes() checks the text of the path, compares it with the scopes, and
 * then compares the file's real location again, since a link can lead elsewhere. parse_range()
 * sorts a header into one of three outcomes. The functions keep no state that changes between
 * calls.
 */
#include "platform/webshell/local_files.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

namespace tessel_platform::webshell {

namespace fs = std::filesystem;

namespace {

// Compares whole segments: "/a/../b" is caught, while "/a/..b" passes as an ordinary name.
bool has_dot_dot(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// `inner` equals `outer` or lies below it, comparing whole components.
bool within(const fs::path& inner, const fs::path& outer) {
    // "/media2" is not within "/media", although its text begins the same.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (o != outer.end()) {
        // A trailing empty component ("dir/") of `outer` still counts as inside.
        return std::next(o) == outer.end() && o->empty();
    }
    return true;
}

fs::path real_or_lexical(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    // A scope folder that does not exist has no canonical form, so its normalized text is used
    // instead.
    return ec ? p.lexically_normal() : real;
}

}  // namespace

std::variant<fs::path, FileRefusal> resolve_in_scopes(std::string_view path,
                                                      const std::vector<fs::path>& scopes) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos ||
        has_dot_dot(path))
        return FileRefusal::OutsideScope;
    fs::path asked = fs::path(path).lexically_normal();
    for (const auto& scope : scopes) {
        fs::path root = scope.lexically_normal();
        fs::path real_root = real_or_lexical(scope);
        // Either spelling of the scope will do: the configured one or the one with its links
        // resolved.
        if (!within(asked, root) && !within(asked, real_root)) continue;
        if (asked == root || asked == real_root) return FileRefusal::OutsideScope;
        std::error_code ec;
        fs::path real = fs::canonical(asked, ec);
        if (ec) return FileRefusal::NotFound;
        // The first scope that matches by text decides; a link from it into another scope is
        // refused, and later scopes are not tried.
        if (!within(real, real_root) || real == real_root) return FileRefusal::OutsideScope;
        if (!fs::is_regular_file(real, ec)) return FileRefusal::NotFound;
        return real;
    }
    return FileRefusal::OutsideScope;
}

std::string file_content_type(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},       {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},     {".gif", "image/gif"},
        {".webp", "image/webp"},     {".mp4", "video/mp4"},
        {".m4v", "video/mp4"},       {".webm", "video/webm"},
        {".mov", "video/quicktime"}, {".vtt", "text/vtt; charset=utf-8"},
    };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

// The whole text must be digits. A value past 64 bits fails too, and parse_range() then falls back
// to the whole file.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size() || header.substr(0, unit.size()) != unit) return WholeFile{};
    std::string_view wanted = trim(header.substr(unit.size()));
    if (wanted.find(',') != std::string_view::npos) return WholeFile{};
    std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos) return WholeFile{};
    std::string_view a = trim(wanted.substr(0, dash));
    std::string_view b = trim(wanted.substr(dash + 1));
    std::uint64_t first = 0, last = 0;
    if (a.empty()) {  // the last `b` bytes
        if (!parse_number(b, last)) return WholeFile{};
        if (last == 0 || size == 0) return Unsatisfiable{};
        // With 1000 bytes, "bytes=-300" gives 700 to 999; a count larger than the file is cut to
        // its size and gives everything.
        return ByteRange{size - std::min(last, size), size - 1};
    }
    if (!parse_number(a, first)) return WholeFile{};
    if (b.empty()) {
        last = size == 0 ? 0 : size - 1;
    } else {
        if (!parse_number(b, last) || last < first) return WholeFile{};
    }
    if (first >= size) return Unsatisfiable{};
    // The end is cut to the file: 900-2000 of 1000 bytes gives 900 to 999. size is above zero
    // here, because the line before has returned otherwise, so size - 1 cannot wrap.
    return ByteRange{first, std::min(last, size - 1)};
}

}  // namespace tessel_platform::webshell
