/*
 * Picks the reader for a property list from its first bytes and supplies the text decoding the
 * readers share. The size check comes first, then the binary mark is tested on the raw bytes;
 * anything else is decoded to UTF-8 and goes to the XML reader if it opens with '<', or else to
 * the strings reader. A failed reader is final: no other form is tried.
 */
#include "platform/property_list.h"

#include "platform/property_list_forms.h"

namespace tessel_platform {
namespace plist_forms {

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    auto put = [&](std::uint32_t b) { out += static_cast<char>(b); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        // Shifts bind tighter than `|`: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::string utf8_of_utf16(std::string_view bytes, bool big_endian) {
    auto unit = [&](std::size_t i) -> char32_t {
        auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
        return big_endian ? b(i) << 8 | b(i + 1) : b(i + 1) << 8 | b(i);
    };
    std::string out;
    // Enough for the worst case of whole units: two bytes become at most three, and a surrogate
    // pair's four stay four.
    out.reserve(bytes.size() * 3 / 2);
    const std::size_t n = bytes.size() / 2 * 2;
    for (std::size_t i = 0; i < n; i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 2 < n) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of `i`
                // keeps the low half from being read again.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        append_utf8(out, c);
    }
    // An odd byte at the end is half a unit, so it is marked as unreadable and not dropped
    // silently.
    if (n != bytes.size()) append_utf8(out, 0xFFFD);
    return out;
}

}  // namespace plist_forms

namespace {

using namespace plist_forms;

// The text of a file in UTF-8: UTF-16 with its byte-order mark decoded, a UTF-8 mark dropped.
std::string text_of(std::string_view data) {
    if (data.starts_with("\xFF\xFE")) return utf8_of_utf16(data.substr(2), false);
    if (data.starts_with("\xFE\xFF")) return utf8_of_utf16(data.substr(2), true);
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    return std::string(data);
}

bool starts_as_xml(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '<';
}

}  // namespace

std::optional<PlistTexts> plist_texts(std::string_view data) {
    if (data.empty() || data.size() > kMaxPlistBytes) return std::nullopt;
    // Scaled by the raw size, before any decoding.
    Budget budget{data.size() * kPlistNodesPerByte, data.size() * kPlistTextBytesPerByte};
    if (data.starts_with("bplist00")) return read_binary(data, budget);
    std::string text = text_of(data);
    if (starts_as_xml(text)) return read_xml(text, budget);
    return read_strings(text);
}

std::optional<std::string> plist_text(std::string_view data, std::string_view key) {
    std::optional<PlistTexts> texts = plist_texts(data);
    if (!texts) return std::nullopt;
    auto it = texts->find(key);
    if (it == texts->end()) return std::nullopt;
    return it->second;
}

}  // namespace tessel_platform
