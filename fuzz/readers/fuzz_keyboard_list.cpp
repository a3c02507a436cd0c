// Any output of `hidutil list`: the reader must never crash, lists each vendor and product
// once, and what it lists must be written as JSON the pages can read back.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "system/keyboards_query.h"

namespace sys = tessel_lib::system;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto keyboards = sys::parse_keyboard_list(input);
    std::set<std::string> ids;
    for (const auto& k : keyboards)
        if (!ids.insert(k.id).second) std::abort();
    auto back = nlohmann::json::parse(sys::write_keyboards(keyboards), nullptr, false);
    if (back.is_discarded() || back.size() != keyboards.size()) std::abort();
    (void)sys::parse_hex(input);
    return 0;
}
