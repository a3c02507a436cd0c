/*
 * Copies valid UTF-8 sequences through and puts U+FFFD in place of each byte that starts none.
 */
#include "lib/text_utf8.h"

#include "platform/utf8.h"

namespace tessel_lib {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = tessel_platform::utf8_sequence_length(bytes, i);
        if (n == 0) {
            out += kReplacement;
            // One byte only, so a valid sequence right behind it is still found.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tessel_lib
