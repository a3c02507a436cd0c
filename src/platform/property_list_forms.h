// The three forms of a property list, each read into the top-level dictionary's texts; used by
// property_list.cpp only, which picks the form and decodes the text encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/property_list.h"

namespace tessel_platform::plist_forms {

// What a reader may still visit and decode; every object counts, so shared references cost
// each time they are followed.
struct Budget {
    std::size_t nodes, bytes;
    bool spend() { return nodes > 0 && nodes-- > 0; }
    bool spend_bytes(std::size_t n) {
        if (n > bytes) return false;
        bytes -= n;
        return true;
    }
};

std::optional<PlistTexts> read_binary(std::string_view data, Budget& budget);
// `text` is UTF-8 here, without a byte-order mark.
std::optional<PlistTexts> read_xml(std::string_view text, Budget& budget);
std::optional<PlistTexts> read_strings(std::string_view text);

// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);
// UTF-16 units to UTF-8, a pair of surrogates joined; a lone surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::string_view bytes, bool big_endian);

}  // namespace tessel_platform::plist_forms
