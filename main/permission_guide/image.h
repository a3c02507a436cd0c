// Images the guide shows: the system symbol stand-ins, application icons, and the icon the
// workspace gives a file that has none of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "palette.h"
#include "protocol.h"
#include "text.h"

typedef struct _cairo_surface cairo_surface_t;

namespace tessel_guide {

class Image {
  public:
    virtual ~Image() = default;
    // The natural size in points.
    virtual Size size() const = 0;
    // Draws the image into `dest`, scaled to fill it. A symbol is drawn in the tint colour
    // (black without one); other images ignore the tint.
    virtual void draw(cairo_t* cr, const Rect& dest, const std::optional<Rgba>& tint) const = 0;
};

// The symbol image of that name at a point size and weight, or none for a name the system
// has no symbol for. The guide uses "lock.shield", "keyboard", "eye", "checkmark" and
// "arrow.up"; these are drawn as simple vector pictograms.
std::shared_ptr<const Image> symbolImage(const std::string& name, double size,
                                         Weight weight = Weight::regular);

// A PNG image; none when the bytes are not a PNG that can be decoded.
std::shared_ptr<const Image> pngImage(const std::string& bytes);

// The workspace's icon for a file without an icon of its own: a generic application tile.
std::shared_ptr<const Image> genericFileIcon();

}  // namespace tessel_guide
