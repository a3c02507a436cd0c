// Any bytes as a bundle's Info.plist, as its InfoPlist.strings (binary, XML or text in UTF-8 or
// UTF-16) and as its icon file: reading must never crash, and an icon that is drawn at all is a
// whole PNG of the size asked for.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/property_list.h"
#include "platform/sim/sim_icon_image.h"

using namespace tessel_platform;
using tessel_platform::sim::draw_icon_png;

namespace {

std::uint32_t be32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v = v << 8 | static_cast<unsigned char>(s[at + k]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto texts = plist_texts(bytes)) {
        std::size_t decoded = 0;
        for (const auto& [key, value] : *texts)
            decoded += key.size() + value.size();
        if (decoded > kPlistTextBytesPerByte * bytes.size() + 8) std::abort();  // no expansion
    }
    for (int side : {16, 128}) {
        auto png = draw_icon_png(bytes, side);
        if (!png) continue;
        if (png->size() < 24 || png->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
            png->compare(12, 4, "IHDR") != 0 || be32(*png, 16) != std::uint32_t(side) ||
            be32(*png, 20) != std::uint32_t(side))
            std::abort();
    }
    return 0;
}
