// Any JSON value (as the command layer would parse it) through the page's reader: it must
// never crash, and what it accepts must be written to a text that the file reader reads back
// to the same settings: nothing the page can send may make the next start lose the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

using namespace tessel_lib::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return 0;
    auto read = config_from_value(value);
    if (!read) return 0;
    Config settings = std::move(read).value();
    settings.curApp.reset();
    const std::string pretty = config_to_pretty_json(settings);
    const auto again = parse_config(pretty);
    if (!again || !(*again == settings)) std::abort();
    return 0;
}
