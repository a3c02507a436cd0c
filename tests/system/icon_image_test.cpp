/*
 * Feeds icon files built in memory to draw_icon_png and checks what comes back. Accepted files are
 * drawn at 128, and the resulting PNG is decoded again with cairo to read its size and centre
 * pixel. Refused files must give no value at all. Icons made by libicns are red and those made by
 * cairo green, so the expected colour follows the kind of source.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bundle_tree.h"
#include "platform/sim/sim_icon_image.h"

namespace tessel_platform::sim {
namespace {

using tessel_lib::system::test::be32;
using tessel_lib::system::test::family;
using tessel_lib::system::test::icns_of;

// Cairo hands over the PNG in pieces, and the callback appends each to out, which must therefore
// outlive the write call.
std::string png_of(int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 40 / 255.0, 200 / 255.0, 40 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned n) {
            static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

struct Drawn {
    int width = 0, height = 0;
    std::uint32_t centre = 0;  // premultiplied ARGB
};

// The view in rest is the read position: each call copies exactly the bytes asked for and moves
// past them, or reports an error when too few remain. A PNG that cannot be read gives a surface of
// width 0, and so a Drawn of zeros.
Drawn decode(const std::string& png) {
    std::string_view rest = png;
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* c, unsigned char* out, unsigned n) {
            auto* r = static_cast<std::string_view*>(c);
            if (r->size() < n) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data(), n);
            r->remove_prefix(n);
            return CAIRO_STATUS_SUCCESS;
        },
        &rest);
    Drawn d{cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    if (d.width > 0) {
        // Rows are stride bytes apart, which may be more than width * 4. At 128 x 128 this reads
        // row 64, byte 256.
        auto* row =
            cairo_image_surface_get_data(s) + (d.height / 2) * cairo_image_surface_get_stride(s);
        std::memcpy(&d.centre, row + (d.width / 2) * 4, 4);
    }
    cairo_surface_destroy(s);
    return d;
}

TEST(DrawIconPng, EveryKindOfIconComesOutAt128) {
    // 200 is 0xc8 and 40 is 0x28. With alpha at 0xff, premultiplying leaves the colours as they
    // are.
    const std::uint32_t red = 0xffc82828, green = 0xff28c828;
    struct Case {
        const char* what;
        std::string file;
        std::uint32_t centre;
    } cases[] = {
        {"128 classic element", icns_of(200, 40, 40), red},
        {"16 classic element, scaled up", icns_of(200, 40, 40, true), red},
        {"PNG element", family({{"ic08", png_of(256, 256)}}), green},
        {"PNG file, not square", png_of(300, 150), green},
        {"the closest element above 128 wins",
         family({{"ic07", png_of(128, 128)}, {"ic10", png_of(1024, 1024)}}), green},
    };
    for (const Case& c : cases) {
        auto png = draw_icon_png(c.file, 128);
        // Stops the test here, because the next line dereferences png.
        ASSERT_TRUE(png) << c.what;
        Drawn d = decode(*png);
        EXPECT_EQ(d.width, 128) << c.what;
        EXPECT_EQ(d.height, 128) << c.what;
        EXPECT_EQ(d.centre, c.centre) << c.what;
    }
}

// Masks need one byte a pixel, 256 for a 16 x 16 image, so 255 is refused. A full second mask does
// not make up for a short first one.
TEST(DrawIconPng, RefusesWhatIsBrokenOrTooLargeBeforeDecoding) {
    std::string huge = png_of(16, 16);
    // In a PNG the width starts at byte 16, after the 8-byte signature and the chunk's length and
    // type, and the height follows at 20. Both are overwritten while the file stays small.
    huge.replace(16, 8, be32(60000) + be32(60000));
    std::string too_long = family({{"ic07", png_of(16, 16)}});
    // The family header takes bytes 0 to 7 and the element's type 8 to 11, so its length is at 12.
    // It now claims 1 GiB.
    too_long.replace(12, 4, be32(1 << 30));
    // One more than the 64 elements allowed.
    std::vector<std::pair<std::string, std::string>> many(65, {"xxxx", ""});
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"not an image", "hello"},
        {"PNG header claiming 60000 x 60000", huge},
        {"icns element longer than the file", too_long},
        {"icns family longer than the file", family({}).substr(0, 4) + be32(100)},
        {"more than 64 elements", family(many)},
        {"only elements that are not drawn", family({{"ic08", std::string(100, 'j')}})},
        {"file beyond the size bound", std::string(kMaxIconFileBytes + 1, '\0')},
        // The mask is copied at its full size: a short one would bring memory into the icon.
        {"128 image with a mask of 64 bytes",
         family({{"it32", std::string(4, '\0') + std::string(128 * 128 * 4, '\x7f')},
                 {"t8mk", std::string(64, '\xff')}})},
        {"16 image with a mask one byte short",
         family({{"is32", std::string(16 * 16 * 4, '\x7f')}, {"s8mk", std::string(255, '\xff')}})},
        {"16 image whose first mask is short", family({{"is32", std::string(16 * 16 * 4, '\x7f')},
                                                       {"s8mk", std::string(16, '\xff')},
                                                       {"s8mk", std::string(256, '\xff')}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draw_icon_png(c.file, 128), std::nullopt) << c.what;
}

}  // namespace
}  // namespace tessel_platform::sim
