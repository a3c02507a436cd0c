/*
 * Measures and draws text with Pango on cairo for one font family. Each call builds a fresh layout
 * through makeLayout from the font map and context that the engine keeps for its lifetime, and
 * LayoutPtr releases it when the call ends. Since measure and draw share that builder, the same
 * text, font and width break into the same lines in both.
 */
#include "text.h"

#include <pango/pangocairo.h>

#include <cmath>

namespace tessel_guide {

struct PangoTextEngine::Pango {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
};

namespace {

PangoWeight pangoWeight(Weight w) {
    switch (w) {
        case Weight::regular:
            return PANGO_WEIGHT_NORMAL;
        case Weight::medium:
            return PANGO_WEIGHT_MEDIUM;
        case Weight::semibold:
            return PANGO_WEIGHT_SEMIBOLD;
        case Weight::bold:
            return PANGO_WEIGHT_BOLD;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Owns one reference to a layout and drops it at the end of the scope; it must not be copied, or
// the reference would be dropped twice.
struct LayoutPtr {
    PangoLayout* p;
    ~LayoutPtr() { g_object_unref(p); }
};

// The caller receives the only reference to the returned layout and has to release it.
PangoLayout* makeLayout(PangoContext* context, const std::string& family, const std::string& text,
                        const Font& font, std::optional<double> wrap, double letterSpacing) {
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, family.c_str());
    // An absolute size is not scaled by the screen resolution. Pango counts in units of 1/1024, so
    // size 13 is passed as 13312.
    pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, pangoWeight(font.weight));
    pango_layout_set_font_description(layout, desc);
    // The layout has made its own copy of the description, so this one can be freed.
    pango_font_description_free(desc);
    if (letterSpacing != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        // A new attribute covers the whole text unless its range is narrowed. The list takes over
        // the attribute, and the layout holds its own reference to the list after the unref below.
        pango_attr_list_insert(attrs,
                               pango_attr_letter_spacing_new(int(letterSpacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    if (wrap) {
        pango_layout_set_width(layout, int(*wrap * PANGO_SCALE));
        // Breaks between words where possible and inside a word only when it is too wide for a
        // line by itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

}  // namespace

PangoTextEngine::PangoTextEngine(std::string family)
    : pango_(new Pango), family_(std::move(family)) {
    pango_->fontMap = pango_cairo_font_map_new();
    pango_->context = pango_font_map_create_context(pango_->fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_->context, options);
    cairo_font_options_destroy(options);
}

// The context was created from the font map and is released before it; the struct that holds both
// pointers goes last.
PangoTextEngine::~PangoTextEngine() {
    g_object_unref(pango_->context);
    g_object_unref(pango_->fontMap);
    delete pango_;
}

Size PangoTextEngine::measure(const std::string& text, const Font& font, std::optional<double> wrap,
                              double letterSpacing) const {
    LayoutPtr layout{makeLayout(pango_->context, family_, text, font, wrap, letterSpacing)};
    PangoRectangle logical;
    pango_layout_get_extents(layout.p, nullptr, &logical);
    // Uses the logical extents, which count spaces and full line height, and not the inked area. A
    // width of 40500 units is 39.55 points and becomes 40.
    return {std::ceil(double(logical.width) / PANGO_SCALE),
            std::ceil(double(logical.height) / PANGO_SCALE)};
}

void PangoTextEngine::draw(cairo_t* cr, const std::string& text, const Font& font,
                           std::optional<double> wrap, double width, Align align, const Rgba& color,
                           double letterSpacing) const {
    // A wrapped centred text is centred line by line in its box; a single line is moved.
    std::optional<double> layoutWidth = wrap;
    // Pango centres lines within the layout's width, so that has to be the box's width here and
    // not the wrap limit.
    if (wrap && align == Align::center) layoutWidth = width;
    LayoutPtr layout{makeLayout(pango_->context, family_, text, font, layoutWidth, letterSpacing)};
    double dx = 0;
    if (align == Align::center) {
        if (wrap) {
            pango_layout_set_alignment(layout.p, PANGO_ALIGN_CENTER);
        } else {
            PangoRectangle logical;
            pango_layout_get_extents(layout.p, nullptr, &logical);
            // A text 60 wide in a box of 100 starts at 20. One wider than the box gets a negative
            // start and sticks out equally on both sides.
            dx = (width - double(logical.width) / PANGO_SCALE) / 2;
        }
    }
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_move_to(cr, dx, 0);
    pango_cairo_show_layout(cr, layout.p);
    cairo_restore(cr);
}

int PangoTextEngine::unknownGlyphs(const std::string& text, const Font& font) const {
    LayoutPtr layout{makeLayout(pango_->context, family_, text, font, std::nullopt, 0)};
    return pango_layout_get_unknown_glyphs_count(layout.p);
}

}  // namespace tessel_guide
