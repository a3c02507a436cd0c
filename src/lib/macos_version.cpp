/*
 * Runs sw_vers on the first call and keeps the parsed major version, so "14.5" gives 14; a failed
 * run gives 0, which is kept too.
 */
#include "lib/macos_version.h"

#include <charconv>

#include "lib/text_utf8.h"
#include "platform/ascii_space.h"

namespace tessel_lib {

using tessel_platform::trim_ascii_space;

std::uint32_t parse_macos_major(std::string_view output) {
    std::string decoded = lossy_utf8(output);
    std::string_view head = decoded;
    // Without a "." find gives npos and the whole text is taken: "15\n" becomes "15".
    head = trim_ascii_space(head.substr(0, head.find('.')));
    if (!head.empty() && head.front() == '+') head.remove_prefix(1);
    if (head.empty() || head.front() < '0' || head.front() > '9') return 0;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
    // Overflow sets ec, and "14x" stops before the end; both give 0.
    if (ec != std::errc() || end != head.data() + head.size()) return 0;
    return value;
}

std::uint32_t MacosMajor::get() {
    std::call_once(once_, [this] {
        auto result = runner_.run({std::string(kSwVersPath), {"-productVersion"}, {}, {}});
        value_ = result ? parse_macos_major(result->out) : 0;
    });
    return value_;
}

}  // namespace tessel_lib
