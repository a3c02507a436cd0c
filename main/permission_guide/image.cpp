/*
 * Turns symbol names, PNG bytes and a built-in fallback into images that draw themselves through
 * cairo. A symbol name is looked up in a table that gives its proportions and a painter function;
 * the image object then adds point size, weight and tint at drawing time. PNG data is decoded once
 * into a cairo surface that the image owns, and drawing only scales it. An unknown name or
 * undecodable data gives a null pointer, which callers have to test for, whereas the fallback icon
 * is one shared object.
 */
#include "image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace tessel_guide {

namespace {

// --- symbols -------------------------------------------------------------------------------

using Painter = void (*)(cairo_t*, double w, double h, double lw);

// Adds a closed outline to the path and leaves stroking or filling to the caller. The radius is
// capped at half the shorter side, since larger arcs would overlap: w 10, h 4, r 3 gives r 2. The
// new sub-path keeps cairo from drawing a line from an earlier current point to the first arc.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void paintCheckmark(cairo_t* cr, double w, double h, double) {
    cairo_move_to(cr, 0.10 * w, 0.55 * h);
    cairo_line_to(cr, 0.40 * w, 0.86 * h);
    cairo_line_to(cr, 0.92 * w, 0.14 * h);
    cairo_stroke(cr);
}

void paintArrowUp(cairo_t* cr, double w, double h, double) {
    // The shaft stops at 0.10 h, just below the tip of the head at 0.08 h, so its round cap does
    // not stick out above the tip.
    cairo_move_to(cr, 0.5 * w, 0.93 * h);
    cairo_line_to(cr, 0.5 * w, 0.10 * h);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.10 * w, 0.46 * h);
    cairo_line_to(cr, 0.5 * w, 0.08 * h);
    cairo_line_to(cr, 0.90 * w, 0.46 * h);
    cairo_stroke(cr);
}

void paintEye(cairo_t* cr, double w, double h, double) {
    cairo_move_to(cr, 0.04 * w, 0.5 * h);
    cairo_curve_to(cr, 0.30 * w, 0.0 * h, 0.70 * w, 0.0 * h, 0.96 * w, 0.5 * h);
    cairo_curve_to(cr, 0.70 * w, 1.0 * h, 0.30 * w, 1.0 * h, 0.04 * w, 0.5 * h);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // The radius depends on the height alone, so the pupil stays a circle whatever the proportions
    // of the box.
    cairo_arc(cr, 0.5 * w, 0.5 * h, 0.2 * h, 0, 2 * M_PI);
    cairo_fill(cr);
}

void paintKeyboard(cairo_t* cr, double w, double h, double lw) {
    // A stroke straddles its path, so the outline is inset by half the line width on each side to
    // stay inside the box.
    roundedRect(cr, lw / 2, lw / 2, w - lw, h - lw, 0.16 * h);
    cairo_stroke(cr);
    double key = 0.12 * h;
    for (int row = 0; row < 2; ++row) {
        double y = (0.24 + row * 0.22) * h;
        for (int col = 0; col < 6; ++col) {
            double x = (0.14 + col * 0.135) * w;
            cairo_rectangle(cr, x, y, key * 1.1, key);
        }
    }
    // The loops only collect rectangles; this one fill paints all twelve and clears the path
    // before the bottom line is begun.
    cairo_fill(cr);
    cairo_move_to(cr, 0.30 * w, 0.74 * h);
    cairo_line_to(cr, 0.70 * w, 0.74 * h);
    cairo_stroke(cr);
}

void paintLockShield(cairo_t* cr, double w, double h, double) {
    cairo_move_to(cr, 0.5 * w, 0.04 * h);
    cairo_curve_to(cr, 0.66 * w, 0.14 * h, 0.80 * w, 0.17 * h, 0.94 * w, 0.18 * h);
    cairo_curve_to(cr, 0.95 * w, 0.62 * h, 0.80 * w, 0.84 * h, 0.5 * w, 0.97 * h);
    cairo_curve_to(cr, 0.20 * w, 0.84 * h, 0.05 * w, 0.62 * h, 0.06 * w, 0.18 * h);
    cairo_curve_to(cr, 0.20 * w, 0.17 * h, 0.34 * w, 0.14 * h, 0.5 * w, 0.04 * h);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_rectangle(cr, 0.33 * w, 0.47 * h, 0.34 * w, 0.25 * h);
    cairo_fill(cr);
    // With y growing downwards, the angles from pi to 2 pi trace the upper half of the circle, so
    // the shackle rises from the body's top edge at 0.47 h.
    cairo_arc(cr, 0.5 * w, 0.47 * h, 0.11 * w, M_PI, 2 * M_PI);
    cairo_stroke(cr);
}

struct SymbolShape {
    double width;  // in units of the point size
    double height;
    Painter paint;
};

// The table is built on the first call and stays unchanged for the life of the process. Adding a
// symbol takes a painter and one entry here.
const std::map<std::string, SymbolShape>& shapes() {
    static const std::map<std::string, SymbolShape> table{
        {"lock.shield", {0.92, 1.08, paintLockShield}},
        {"keyboard", {1.42, 0.92, paintKeyboard}},
        {"eye", {1.38, 0.86, paintEye}},
        {"checkmark", {1.0, 0.95, paintCheckmark}},
        {"arrow.up", {0.84, 1.04, paintArrowUp}},
    };
    return table;
}

// Gives the line width as a share of the point size: semibold at 20 points is 2.1. The return
// after the switch treats a value outside the enumerators as regular.
double strokeFactor(Weight w) {
    switch (w) {
        case Weight::regular:
            return 0.075;
        case Weight::medium:
            return 0.09;
        case Weight::semibold:
            return 0.105;
        case Weight::bold:
            return 0.125;
    }
    return 0.075;
}

class SymbolImage final : public Image {
  public:
    SymbolImage(const SymbolShape& shape, double pointSize, Weight weight)
        : shape_(shape), pointSize_(pointSize), weight_(weight) {}

    // Sizes are rounded to whole points so that layout gets no fractions: "lock.shield" at 13
    // points is 11.96 by 14.04 and answers 12 by 14.
    Size size() const override {
        return {std::round(shape_.width * pointSize_), std::round(shape_.height * pointSize_)};
    }

    void draw(cairo_t* cr, const Rect& dest, const std::optional<Rgba>& tint) const override {
        Rgba c = tint.value_or(Rgba{0, 0, 0, 1});
        // The stroke follows the point size, not `dest`, so a larger box stretches the shape
        // without thickening its lines. The floor of 1 matters for small symbols: regular at 12
        // points would be 0.9.
        double lw = std::max(1.0, strokeFactor(weight_) * pointSize_);
        cairo_save(cr);
        // Painters draw from the origin and know only width and height, so the origin is moved to
        // the corner of `dest` first.
        cairo_translate(cr, dest.x, dest.y);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_set_line_width(cr, lw);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        shape_.paint(cr, dest.width, dest.height, lw);
        cairo_restore(cr);
    }

  private:
    SymbolShape shape_;
    double pointSize_;
    Weight weight_;
};

// --- bitmaps -------------------------------------------------------------------------------

class SurfaceImage final : public Image {
  public:
    // Takes over the caller's reference to the surface, which the destructor releases; the caller
    // must not destroy it as well.
    explicit SurfaceImage(cairo_surface_t* surface) : surface_(surface) {}
    ~SurfaceImage() override { cairo_surface_destroy(surface_); }

    Size size() const override {
        return {double(cairo_image_surface_get_width(surface_)),
                double(cairo_image_surface_get_height(surface_))};
    }

    void draw(cairo_t* cr, const Rect& dest, const std::optional<Rgba>&) const override {
        Size s = size();
        // An empty surface would lead to a division by zero in the scale below.
        if (s.width <= 0 || s.height <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, dest.x, dest.y);
        cairo_scale(cr, dest.width / s.width, dest.height / s.height);
        cairo_set_source_surface(cr, surface_, 0, 0);
        // The filter belongs to the pattern made by the call above, so it has to be set after the
        // source, not before.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

  private:
    cairo_surface_t* surface_;
};

// Holds only a reference to the bytes, so the string has to outlive the decoding.
struct PngSource {
    const std::string& bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* src = static_cast<PngSource*>(closure);
    // The decoder needs exactly `length` bytes or an error. `at` never passes the size, so this
    // subtraction cannot wrap, while adding `length` to `at` could.
    if (src->bytes.size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(src->bytes.data() + src->at, length, data);
    src->at += length;
    return CAIRO_STATUS_SUCCESS;
}

class GenericIcon final : public Image {
  public:
    Size size() const override { return {128, 128}; }

    void draw(cairo_t* cr, const Rect& dest, const std::optional<Rgba>&) const override {
        // The tile keeps its shape by using the largest centred square: a `dest` of 100 by 60
        // gives a side of 60, starting 20 from the left.
        double s = std::min(dest.width, dest.height);
        double x = dest.x + (dest.width - s) / 2;
        double y = dest.y + (dest.height - s) / 2;
        cairo_save(cr);
        roundedRect(cr, x + 0.1 * s, y + 0.1 * s, 0.8 * s, 0.8 * s, 0.18 * s);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + s);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.96, 0.97, 0.98);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.84, 0.86, 0.90);
        cairo_set_source(cr, g);
        // Keeps the path after filling, because the border stroke below reuses the same outline.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_source_rgb(cr, 0.70, 0.73, 0.78);
        cairo_set_line_width(cr, std::max(0.5, 0.02 * s));
        cairo_stroke(cr);
        // A key cap in the middle of the tile.
        roundedRect(cr, x + 0.32 * s, y + 0.32 * s, 0.36 * s, 0.36 * s, 0.07 * s);
        cairo_set_source_rgb(cr, 0.43, 0.47, 0.55);
        cairo_set_line_width(cr, std::max(0.5, 0.035 * s));
        cairo_stroke(cr);
        cairo_restore(cr);
    }
};

}  // namespace

std::shared_ptr<const Image> symbolImage(const std::string& name, double size, Weight weight) {
    auto it = shapes().find(name);
    if (it == shapes().end()) return nullptr;
    return std::make_shared<SymbolImage>(it->second, size, weight);
}

std::shared_ptr<const Image> pngImage(const std::string& bytes) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // The comparison stops at the end of shorter input, so empty or truncated bytes are simply
    // unequal and give no image.
    if (bytes.compare(0, signature.size(), signature) != 0) return nullptr;
    PngSource src{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &src);
    // On failure cairo still returns a surface object, one that carries an error status. The
    // status is therefore tested instead of the pointer, and the failed surface is destroyed too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<SurfaceImage>(surface);
}

std::shared_ptr<const Image> genericFileIcon() {
    static const auto icon = std::make_shared<GenericIcon>();
    return icon;
}

}  // namespace tessel_guide
