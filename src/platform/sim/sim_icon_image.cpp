#include "platform/sim/sim_icon_image.h"

#include <cairo.h>
// libicns declares its functions without C linkage.
extern "C" {
#include <icns.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tessel_platform::sim {
namespace {

constexpr std::string_view kPngMagic = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxIcnsElements = 64;

std::uint32_t be32(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + k]));
    };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface no_surface() {
    return Surface(nullptr, cairo_surface_destroy);
}

// Width and height from the PNG header, read before anything is decoded.
bool png_size_ok(std::string_view png) {
    if (png.size() < 24 || png.substr(0, 8) != kPngMagic || png.substr(12, 4) != "IHDR")
        return false;
    std::uint32_t w = be32(png, 16), h = be32(png, 20);
    return w > 0 && h > 0 && w <= kMaxIconSide && h <= kMaxIconSide;
}

Surface decode_png(std::string_view png) {
    if (!png_size_ok(png)) return no_surface();
    struct Reader {
        std::string_view rest;
    } reader{png};
    auto read = [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->rest.data(), length);
        r->rest.remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
    };
    Surface s(cairo_image_surface_create_from_png_stream(read, &reader), cairo_surface_destroy);
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return no_surface();
    return s;
}

// The classic 32-bit element types with their side and their 8-bit mask, which libicns joins
// with the image. Its image decoder stops at the element's end, but the mask is copied at its
// full size, side x side bytes, whatever the element holds.
struct ClassicType {
    icns_type_t type;
    unsigned side;
    icns_type_t mask;
};
constexpr ClassicType kClassicTypes[] = {
    {ICNS_128X128_32BIT_DATA, 128, ICNS_128X128_8BIT_MASK},
    {ICNS_48x48_32BIT_DATA, 48, ICNS_48x48_8BIT_MASK},
    {ICNS_32x32_32BIT_DATA, 32, ICNS_32x32_8BIT_MASK},
    {ICNS_16x16_32BIT_DATA, 16, ICNS_16x16_8BIT_MASK},
};

// One image of an icon family that can be drawn: a PNG element or a classic type.
struct Candidate {
    unsigned side = 0;
    std::string_view png;     // set for a PNG element
    icns_type_t classic = 0;  // set otherwise
};

struct Element {
    icns_type_t type;
    std::string_view data;
};

// The elements of a family, every length checked; none when the table is broken.
std::optional<std::vector<Element>> elements_of(std::string_view icns) {
    if (icns.size() < 8 || icns.substr(0, 4) != "icns") return std::nullopt;
    std::size_t total = be32(icns, 4);
    if (total < 8 || total > icns.size()) return std::nullopt;
    std::vector<Element> elements;
    for (std::size_t at = 8; at < total;) {
        if (total - at < 8 || elements.size() == kMaxIcnsElements) return std::nullopt;
        std::size_t length = be32(icns, at + 4);
        if (length < 8 || length > total - at) return std::nullopt;
        elements.push_back({be32(icns, at), icns.substr(at + 8, length - 8)});
        at += length;
    }
    return elements;
}

// Whether the mask libicns takes for `c` (the first element of its type) is whole.
bool mask_whole(const std::vector<Element>& elements, const ClassicType& c) {
    for (const Element& e : elements)
        if (e.type == c.mask) return e.data.size() >= std::size_t{c.side} * c.side;
    return false;
}

// The element that is closest to `side` from above (else the largest one).
std::optional<Candidate> pick_element(std::string_view icns, unsigned side) {
    std::optional<std::vector<Element>> elements = elements_of(icns);
    if (!elements) return std::nullopt;
    std::optional<Candidate> best;
    auto consider = [&](Candidate c) {
        if (!best) {
            best = c;
            return;
        }
        bool c_fits = c.side >= side, best_fits = best->side >= side;
        if (c_fits != best_fits ? c_fits : (c_fits ? c.side < best->side : c.side > best->side))
            best = c;
    };
    for (const Element& e : *elements) {
        if (png_size_ok(e.data)) {
            consider({be32(e.data, 16), e.data, 0});
        } else {
            for (const ClassicType& c : kClassicTypes)
                if (c.type == e.type && mask_whole(*elements, c)) consider({c.side, {}, c.type});
        }
    }
    return best;
}

Surface surface_from_icns_image(const icns_image_t& image) {
    if (image.imageChannels != 4 || image.imagePixelDepth != 8 || image.imageWidth == 0 ||
        image.imageWidth > kMaxIconSide || image.imageHeight == 0 ||
        image.imageHeight > kMaxIconSide ||
        image.imageDataSize < std::uint64_t{image.imageWidth} * image.imageHeight * 4)
        return no_surface();
    int w = static_cast<int>(image.imageWidth), h = static_cast<int>(image.imageHeight);
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return no_surface();
    cairo_surface_flush(s.get());
    unsigned char* out = cairo_image_surface_get_data(s.get());
    int stride = cairo_image_surface_get_stride(s.get());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const unsigned char* in = image.imageData + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, in += 4) {
            std::uint32_t a = in[3];
            auto pre = [a](unsigned char c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pre(in[0]) << 16 | pre(in[1]) << 8 | pre(in[2]);
        }
    }
    cairo_surface_mark_dirty(s.get());
    return s;
}

Surface decode_classic(std::string_view icns, icns_type_t type) {
    icns_set_print_errors(0);
    // Only the family's own bytes: libicns refuses a buffer of another size and leaks as it does.
    std::string_view own = icns.substr(0, be32(icns, 4));
    std::vector<icns_byte_t> bytes(own.begin(), own.end());
    icns_family_t* family = nullptr;
    int status =
        icns_import_family_data(static_cast<icns_size_t>(bytes.size()), bytes.data(), &family);
    // Owned before the status is looked at, so that no path leaves it behind.
    std::unique_ptr<icns_family_t, decltype(&std::free)> owned(family, std::free);
    if (status != 0 || family == nullptr) return no_surface();
    icns_image_t image{};
    if (icns_get_image32_with_mask_from_family(family, type, &image) != 0) {
        icns_free_image(&image);
        return no_surface();
    }
    Surface s = surface_from_icns_image(image);
    icns_free_image(&image);
    return s;
}

Surface decode_icon(std::string_view file, unsigned side) {
    if (file.substr(0, 8) == kPngMagic) return decode_png(file);
    std::optional<Candidate> c = pick_element(file, side);
    if (!c) return no_surface();
    return c->png.empty() ? decode_classic(file, c->classic) : decode_png(c->png);
}

std::optional<std::string> encode_png(cairo_surface_t* surface) {
    std::string out;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(surface, write, &out) != CAIRO_STATUS_SUCCESS ||
        out.empty())
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> draw_icon_png(std::string_view file, int side) {
    if (side <= 0 || static_cast<unsigned>(side) > kMaxIconSide || file.size() > kMaxIconFileBytes)
        return std::nullopt;
    Surface image = decode_icon(file, static_cast<unsigned>(side));
    if (!image) return std::nullopt;
    Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side),
                   cairo_surface_destroy);
    cairo_t* cr = cairo_create(canvas.get());
    double w = cairo_image_surface_get_width(image.get());
    double h = cairo_image_surface_get_height(image.get());
    double scale = side / std::max(w, h);
    cairo_translate(cr, (side - w * scale) / 2, (side - h * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_flush(canvas.get());
    return encode_png(canvas.get());
}

}  // namespace tessel_platform::sim
