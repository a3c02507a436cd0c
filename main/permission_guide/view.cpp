/*
 * Implements the small set of views the guide is built from: boxes, labels, images and two kinds
 * of button, plus the Kit that creates the text ones with a shared text engine. Layout code asks a
 * view for its size, sets its frame, and draw later paints within that frame with the origin at
 * the view's top left. Sizes come from the same engine and fonts that draw uses, so the two have
 * to be changed together.
 */
#include "view.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace tessel_guide {

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    // Limits the radius to half the shorter side so that the corners cannot overlap: a 20 by 10
    // rectangle with radius 8 gets 5. A negative radius or size gives 0 and ends in the plain
    // rectangle below.
    double rad = std::max(0.0, std::min({radius, r.width / 2, r.height / 2}));
    cairo_new_sub_path(cr);
    if (rad <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    // The arcs run clockwise on screen from the top right corner, and cairo joins the end of each
    // to the start of the next with a straight edge.
    cairo_arc(cr, r.max_x() - rad, r.y + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.max_x() - rad, r.max_y() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.x + rad, r.max_y() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

namespace {
void setSource(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}
}  // namespace

// --- View --------------------------------------------------------------------------------

Rect View::frameInRoot() const {
    // The root's own origin is its place in the window, not part of its tree.
    if (!superview_) return bounds();
    Rect r = frame;
    // Adds the origins of the ancestors but stops before the root. A view at x 5 in a parent at
    // 20, whose own parent is the root, gives 25 wherever the root lies.
    for (const View* v = superview_; v->superview_; v = v->superview_) {
        r.x += v->frame.x;
        r.y += v->frame.y;
    }
    return r;
}

// --- BoxView -----------------------------------------------------------------------------

void BoxView::setFill(std::optional<Rgba> c) {
    fill_ = c;
    needsDisplay = true;
}

void BoxView::setStroke(std::optional<Rgba> c) {
    stroke_ = c;
    needsDisplay = true;
}

void BoxView::setDashed(bool d) {
    dashed_ = d;
    needsDisplay = true;
}

void BoxView::draw(cairo_t* cr) const {
    Rect r = bounds();
    // The inset is half of the widest line, 1.5, because a stroke lies half on each side of its
    // path. A box 100 wide gets a path from 0.75 to 99.25, and its dashed border just reaches the
    // edges.
    r = {r.x + 0.75, r.y + 0.75, r.width - 1.5, r.height - 1.5};
    if (r.width <= 0 || r.height <= 0) return;
    cairo_save(cr);
    roundedRectPath(cr, r, radius);
    if (fill_) {
        setSource(cr, *fill_);
        // Preserving keeps the path for the stroke; a plain fill would use it up.
        cairo_fill_preserve(cr);
    }
    if (stroke_) {
        setSource(cr, *stroke_);
        cairo_set_line_width(cr, dashed_ ? 1.5 : 1.0);
        if (dashed_) {
            const double pattern[] = {5, 4};
            cairo_set_dash(cr, pattern, 2, 0);
        }
        cairo_stroke_preserve(cr);
    }
    // The path is not part of what cairo_restore puts back, so it is cleared here to keep it out
    // of the next view's drawing.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// --- Label -------------------------------------------------------------------------------

Label::Label(const TextEngine& engine, std::string text, Font font, Rgba color,
             std::optional<double> wrap, Align align)
    : color(color),
      align(align),
      engine_(engine),
      text_(std::move(text)),
      font_(font),
      wrap_(wrap) {}

Size Label::fittingSize() const {
    return engine_.measure(text_, font_, wrap_);
}

// For wrapping text a narrower width means more lines and so more height, but never a limit above
// wrap_. A single line keeps its height and only has its width capped; draw then cuts off the
// rest. Negative room counts as 0.
Size Label::sizeWithin(double width) const {
    width = std::max(0.0, width);
    if (wrap_) return engine_.measure(text_, font_, std::min(*wrap_, width));
    Size s = fittingSize();
    s.width = std::min(s.width, width);
    return s;
}

void Label::draw(cairo_t* cr) const {
    cairo_save(cr);
    // A single line that does not fit is cut at the label's edge.
    cairo_rectangle(cr, 0, 0, frame.width, frame.height);
    cairo_clip(cr);
    // Wraps at the width that layout gave the frame and not at wrap_, so the lines fit a label
    // that was made narrower.
    std::optional<double> w = wrap_ ? std::optional<double>(frame.width) : std::nullopt;
    engine_.draw(cr, text_, font_, w, frame.width, align, color);
    cairo_restore(cr);
}

// --- ImageView ---------------------------------------------------------------------------

void ImageView::draw(cairo_t* cr) const {
    if (!image) return;
    Size s = image->size();
    if (s.width <= 0 || s.height <= 0 || frame.width <= 0 || frame.height <= 0) return;
    // The smaller ratio makes the whole image fit undistorted. A 48 by 24 image in a 24 by 24
    // frame gets scale 0.5 and is drawn 24 by 12, starting 6 points down.
    double scale = std::min(frame.width / s.width, frame.height / s.height);
    Rect dest{(frame.width - s.width * scale) / 2, (frame.height - s.height * scale) / 2,
              s.width * scale, s.height * scale};
    image->draw(cr, dest, tint);
}

// --- PillButton --------------------------------------------------------------------------

PillButton::PillButton(const TextEngine& engine, std::string title, bool large)
    : engine_(engine), title_(std::move(title)), large_(large) {}

Font PillButton::titleFont() const {
    return {large_ ? 14.0 : 12.5, Weight::semibold};
}

Size PillButton::intrinsicSize() const {
    // An empty title is not measured and leaves just the 26 points of padding; a title 40 wide
    // gives 66.
    double w = title_.empty() ? 0 : engine_.measure(title_, titleFont(), std::nullopt).width;
    return {std::ceil(w) + 26, large_ ? 38.0 : 28.0};
}

void PillButton::click() {
    // The action is tested too, because calling an empty std::function throws.
    if (enabled && action) action();
}

void PillButton::draw(cairo_t* cr) const {
    cairo_save(cr);
    roundedRectPath(cr, bounds(), 8);
    setSource(cr, highlighted ? Palette::primaryDown : Palette::primary);
    cairo_fill(cr);
    Size t = engine_.measure(title_, titleFont(), std::nullopt);
    // The origin is moved to centre the title in both directions, so the engine is asked for left
    // alignment within the title's own width.
    cairo_translate(cr, (frame.width - t.width) / 2, (frame.height - t.height) / 2);
    engine_.draw(cr, title_, titleFont(), std::nullopt, t.width, Align::left, kWhite);
    cairo_restore(cr);
}

// --- LinkButton --------------------------------------------------------------------------

namespace {
constexpr Font kLinkFont{12, Weight::regular};
}

LinkButton::LinkButton(const TextEngine& engine, std::string title, std::function<void()> action)
    : action(std::move(action)), engine_(engine), title_(std::move(title)) {}

// There is no padding here, so the link's size is exactly that of its text.
Size LinkButton::intrinsicSize() const {
    return engine_.measure(title_, kLinkFont, std::nullopt);
}

void LinkButton::click() {
    if (enabled && action) action();
}

void LinkButton::draw(cairo_t* cr) const {
    engine_.draw(cr, title_, kLinkFont, std::nullopt, frame.width, Align::left, Palette::t3);
}

// --- Kit ---------------------------------------------------------------------------------

std::unique_ptr<Label> Kit::label(std::string text, double size, Weight weight, Rgba color,
                                  std::optional<double> wrap, Align align) const {
    // The label keeps a reference to the engine and not a copy, as do the buttons below, so the
    // engine must outlive every view made here.
    return std::make_unique<Label>(text_, std::move(text), Font{size, weight}, color, wrap, align);
}

std::unique_ptr<PillButton> Kit::pillButton(std::string title, bool large) const {
    return std::make_unique<PillButton>(text_, std::move(title), large);
}

std::unique_ptr<LinkButton> Kit::linkButton(std::string title, std::function<void()> action) const {
    return std::make_unique<LinkButton>(text_, std::move(title), std::move(action));
}

}  // namespace tessel_guide
