// Any bytes through the file reader: it must never crash, and whatever it accepts must be
// written and read back to the same settings, in both written forms.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

using namespace tessel_lib::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_config(text);
    if (!parsed) return 0;
    Config settings = std::move(parsed).value();
    settings.curApp.reset();  // never written
    const std::string pretty = config_to_pretty_json(settings);
    const auto again = parse_config(pretty);
    if (!again || !(*again == settings)) std::abort();
    if (config_to_pretty_json(*again) != pretty) std::abort();
    const auto compact = parse_config(config_to_json(settings));
    if (!compact || !(*compact == settings)) std::abort();
    // The page's reader takes what the file reader takes, for text a JSON parse keeps whole.
    const auto value = Json::parse(pretty, nullptr, false);
    if (value.is_discarded()) std::abort();
    const auto from_value = config_from_value(value);
    if (!from_value || config_to_pretty_json(*from_value) != pretty) std::abort();
    return 0;
}
