// The guide's fixed colours. The guide is always drawn in the light appearance, so every
// colour is a constant sRGB value.
#pragma once

#include <cstdint>

namespace tessel_guide {

struct Rgba {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    bool operator==(const Rgba&) const = default;
};

// Bits 16-23 are red, 8-15 green, 0-7 blue, each divided by 255; bits 24-31 are ignored.
constexpr Rgba hex(std::uint32_t rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// The colour as 0xRRGGBB, each channel rounded to the nearest byte.
constexpr std::uint32_t rgbOf(const Rgba& c) {
    auto byte = [](double v) { return std::uint32_t(v * 255 + 0.5) & 0xFF; };
    return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

namespace Palette {
inline constexpr Rgba page = hex(0xF7F9FC);
inline constexpr Rgba card = hex(0xFFFFFF);
inline constexpr Rgba border = hex(0xE4E9F2);
inline constexpr Rgba dashed = hex(0xD1D5DB);
inline constexpr Rgba t1 = hex(0x1B2333);
inline constexpr Rgba t2 = hex(0x4B5563);
inline constexpr Rgba t3 = hex(0x6B7487);
inline constexpr Rgba primary = hex(0x2F6BFF);
inline constexpr Rgba primaryDown = hex(0x2257D9);
inline constexpr Rgba primaryLight = hex(0xE8EFFF);
inline constexpr Rgba ok = hex(0x1FA971);
inline constexpr Rgba okLight = hex(0xF1FBF6);
inline constexpr Rgba warn = hex(0xD97706);
inline constexpr Rgba warnLight = hex(0xFFFBEB);
inline constexpr Rgba strip = hex(0xF6F6F6, 0.97);
inline constexpr Rgba stripBorder = hex(0xD5D5D5);
inline constexpr Rgba source = hex(0xFFFFFF);
inline constexpr Rgba sourceBorder = hex(0xE3E3E3);
inline constexpr Rgba stripText = hex(0x444444);
inline constexpr Rgba stripSub = hex(0x999999);
}  // namespace Palette

// The few colours from outside the palette.
inline constexpr Rgba kWhite = hex(0xFFFFFF);
inline constexpr Rgba kSystemBlue = hex(0x007AFF);

}  // namespace tessel_guide
