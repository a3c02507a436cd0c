/*
 * Turns optional system text into valid UTF-8: 255 bytes still fit, 256 give the empty text.
 */
#include "system/cf_string_text.h"

#include "platform/utf8.h"
#include "system/keyboards_query.h"

namespace tessel_lib::system {

std::string cf_string_text(std::optional<std::string_view> text) {
    if (!text || text->size() + 1 > kCfStringBuffer) return {};
    return tessel_platform::lossy_utf8(*text);
}

}  // namespace tessel_lib::system
