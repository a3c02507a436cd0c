// Any content of window-size.json: never a crash, and a size it reads is written in a form
// that reads back as the same size.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "window_size/window_size.h"

namespace wsz = tessel_lib::window_size;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto read = wsz::parse_window_size(input);
    if (!read || !std::isfinite(read->width) || !std::isfinite(read->height)) return 0;
    auto again = wsz::parse_window_size(wsz::window_size_text(*read));
    if (!again || !(*again == *read)) std::abort();
    return 0;
}
