// Property lists from disk (a bundle's Info.plist, its localised InfoPlist.strings) in every
// form bundles ship them: binary, XML, and the text form of strings files, in UTF-8 or UTF-16
// with a byte-order mark. The files are outside input, so reading is bounded in size, nesting
// depth and the number of objects visited: a file past any bound is unreadable as a whole.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessel_platform {

// Far above any real Info.plist or strings file.
inline constexpr std::size_t kMaxPlistBytes = 1u << 20;
// Real bundle files nest a handful of levels; a few hundred stays clear of any stack.
inline constexpr std::size_t kMaxPlistDepth = 256;
// Objects visited per byte of file: a binary file may share an object between several
// containers, but one whose sharing multiplies its tree beyond this is not a real bundle file.
inline constexpr std::size_t kPlistNodesPerByte = 4;
// Text bytes decoded per byte of file, for the same reason: UTF-16 grows by half in UTF-8, and
// a real file may share a text between a few keys.
inline constexpr std::size_t kPlistTextBytesPerByte = 4;

// The texts of the top-level dictionary, by key (the last of a repeated key wins); none when
// the data is too large, past a bound, malformed anywhere, or not a dictionary. Texts keep every
// byte they hold, NUL and invalid UTF-8 included.
using PlistTexts = std::map<std::string, std::string, std::less<>>;
std::optional<PlistTexts> plist_texts(std::string_view data);

// The text value of `key` in the top-level dictionary of `data`, as `plist_texts` reads it.
std::optional<std::string> plist_text(std::string_view data, std::string_view key);

}  // namespace tessel_platform
