// Measuring and drawing text in the system font stand-in.
#pragma once

#include <optional>
#include <string>

#include "palette.h"
#include "protocol.h"

typedef struct _cairo cairo_t;

namespace tessel_guide {

enum class Weight { regular, medium, semibold, bold };
enum class Align { left, center };

struct Font {
    double size = 13;
    Weight weight = Weight::regular;
};

class TextEngine {
  public:
    virtual ~TextEngine() = default;
    // The size the text takes, rounded up to whole points: on one line without `wrap`,
    // else broken into lines no wider than `wrap`.
    virtual Size measure(const std::string& text, const Font& font, std::optional<double> wrap,
                         double letterSpacing = 0) const = 0;
    // Draws the text with the top left of its box at the current origin; `width` is the
    // box's width, which a centred text is centred in.
    virtual void draw(cairo_t* cr, const std::string& text, const Font& font,
                      std::optional<double> wrap, double width, Align align, const Rgba& color,
                      double letterSpacing = 0) const = 0;
    // How many characters of the text the font cannot show.
    virtual int unknownGlyphs(const std::string& text, const Font& font) const = 0;
};

// Pango with fontconfig. Sizes are in points at one unit per point, with hinting of the
// metrics off, so that a layout measured once draws the same at every scale.
class PangoTextEngine final : public TextEngine {
  public:
    explicit PangoTextEngine(std::string family = "Noto Sans CJK SC");
    ~PangoTextEngine() override;
    PangoTextEngine(const PangoTextEngine&) = delete;
    PangoTextEngine& operator=(const PangoTextEngine&) = delete;

    Size measure(const std::string& text, const Font& font, std::optional<double> wrap,
                 double letterSpacing = 0) const override;
    void draw(cairo_t* cr, const std::string& text, const Font& font, std::optional<double> wrap,
              double width, Align align, const Rgba& color,
              double letterSpacing = 0) const override;
    int unknownGlyphs(const std::string& text, const Font& font) const override;

  private:
    struct Pango;
    Pango* pango_;
    std::string family_;
};

}  // namespace tessel_guide
