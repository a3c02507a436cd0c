// Local files the pages may load: the allowed scopes, the content type a file is served with,
// and byte ranges (tutorial videos are played and sought through them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessel_platform::webshell {

enum class FileRefusal { OutsideScope, NotFound };

// The real file behind an absolute path (already percent-decoded) when it lies inside one
// of the scope folders. ".." segments, NUL bytes and relative paths are refused before
// anything is looked up; symbolic links are resolved and must stay inside the same scope.
std::variant<std::filesystem::path, FileRefusal> resolve_in_scopes(
    std::string_view path, const std::vector<std::filesystem::path>& scopes);

// Images and media by extension; everything else is served as opaque bytes.
std::string file_content_type(const std::filesystem::path& path);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    bool operator==(const ByteRange&) const = default;
};
struct WholeFile {
    bool operator==(const WholeFile&) const = default;
};
struct Unsatisfiable {
    bool operator==(const Unsatisfiable&) const = default;
};
using RangeRequest = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// One "bytes=" range of a Range header against a file of `size` bytes. A missing, malformed
// or multi-part header asks for the whole file.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

}  // namespace tessel_platform::webshell
