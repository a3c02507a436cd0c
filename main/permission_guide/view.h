// The retained view tree of the guide's windows. Views use flipped coordinates (origin at
// the top left, y growing downwards) in points; each frame is in its superview's
// coordinates and is set by the owner's layout, which follows the guide's constraints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "palette.h"
#include "protocol.h"
#include "text.h"

namespace tessel_guide {

enum class Cursor { arrow, pointingHand, openHand };

class View {
  public:
    virtual ~View() = default;

    Rect frame;
    bool hidden = false;

    Rect bounds() const { return {0, 0, frame.width, frame.height}; }
    View* superview() const { return superview_; }
    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }

    template <class V>
    V& addSubview(std::unique_ptr<V> view) {
        V& ref = *view;
        view->superview_ = this;
        subviews_.push_back(std::move(view));
        return ref;
    }

    // The frame in the coordinates of the topmost view of its tree.
    Rect frameInRoot() const;

    // Draws the view's own look in its bounds; subviews are drawn after it by the renderer.
    virtual void draw(cairo_t*) const {}
    // The pointer shape over the whole bounds.
    virtual std::optional<Cursor> cursor() const { return std::nullopt; }

  private:
    View* superview_ = nullptr;
    std::vector<std::unique_ptr<View>> subviews_;
};

// A rounded box: the base of every panel, card and strip.
class BoxView : public View {
  public:
    const std::optional<Rgba>& fill() const { return fill_; }
    const std::optional<Rgba>& stroke() const { return stroke_; }
    bool dashed() const { return dashed_; }
    void setFill(std::optional<Rgba> c);
    void setStroke(std::optional<Rgba> c);
    void setDashed(bool d);

    double radius = 12;
    // Set by fill, stroke and dashed: the look changed and must be drawn again.
    bool needsDisplay = false;

    void draw(cairo_t* cr) const override;

  private:
    std::optional<Rgba> fill_;
    std::optional<Rgba> stroke_;
    bool dashed_ = false;
};

// A non-editable, non-selectable text field.
class Label final : public View {
  public:
    Label(const TextEngine& engine, std::string text, Font font, Rgba color,
          std::optional<double> wrap, Align align);

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const Font& font() const { return font_; }
    Rgba color;
    Align align;
    std::optional<double> wrap() const { return wrap_; }

    // The label's own size: one line without wrap, lines of at most `wrap` with it.
    Size fittingSize() const;
    // The size when no more than `width` is available; a wrapping label breaks its lines
    // there (and grows taller), a single line is cut.
    Size sizeWithin(double width) const;

    void draw(cairo_t* cr) const override;

  private:
    const TextEngine& engine_;
    std::string text_;
    Font font_;
    std::optional<double> wrap_;
};

// Shows an image scaled proportionally, up or down, and centred in its frame.
class ImageView final : public View {
  public:
    explicit ImageView(std::shared_ptr<const Image> image, std::optional<Rgba> tint = {})
        : image(std::move(image)), tint(tint) {}
    // The image's size, or nothing for an empty view.
    Size intrinsicSize() const { return image ? image->size() : Size{}; }
    void draw(cairo_t* cr) const override;

    std::shared_ptr<const Image> image;
    std::optional<Rgba> tint;
};

// A push button that draws itself: a filled rounded pill with a white title.
class PillButton final : public View {
  public:
    PillButton(const TextEngine& engine, std::string title, bool large = false);

    const std::string& title() const { return title_; }
    bool large() const { return large_; }
    Font titleFont() const;
    Size intrinsicSize() const;

    bool enabled = true;
    bool highlighted = false;  // held down
    std::function<void()> action;
    // A click runs the action unless the button is disabled.
    void click();

    void draw(cairo_t* cr) const override;
    std::optional<Cursor> cursor() const override { return Cursor::pointingHand; }

  private:
    const TextEngine& engine_;
    std::string title_;
    bool large_;
};

// A borderless button whose title looks like a quiet link.
class LinkButton final : public View {
  public:
    LinkButton(const TextEngine& engine, std::string title, std::function<void()> action);
    const std::string& title() const { return title_; }
    Size intrinsicSize() const;
    void click();
    void draw(cairo_t* cr) const override;

    bool enabled = true;
    std::function<void()> action;

  private:
    const TextEngine& engine_;
    std::string title_;
};

// The view-making functions the guide builds its windows with.
class Kit {
  public:
    explicit Kit(const TextEngine& text) : text_(text) {}
    const TextEngine& text() const { return text_; }

    std::unique_ptr<Label> label(std::string text, double size, Weight weight, Rgba color,
                                 std::optional<double> wrap = std::nullopt,
                                 Align align = Align::left) const;
    std::unique_ptr<PillButton> pillButton(std::string title, bool large = false) const;
    std::unique_ptr<LinkButton> linkButton(std::string title, std::function<void()> action) const;

  private:
    const TextEngine& text_;
};

// Draws a rounded rectangle path (no fill or stroke yet).
void roundedRectPath(cairo_t* cr, const Rect& r, double radius);

}  // namespace tessel_guide
