// Drawing view trees with cairo: the bitmap of a view (the flight picture, snapshot images)
// and writing it as PNG.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view.h"

typedef struct _cairo_surface cairo_surface_t;

namespace tessel_guide {

class Bitmap {
  public:
    explicit Bitmap(cairo_surface_t* surface) : surface_(surface) {}
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    cairo_surface_t* surface() const { return surface_; }
    // The PNG encoding, or none when it fails.
    std::optional<std::string> png() const;

  private:
    cairo_surface_t* surface_;
};

// Draws the view (at the origin, whatever its frame's origin) and its visible subviews.
void drawTree(cairo_t* cr, const View& view);

// A bitmap of the view's bounds at `scale` pixels per point with the view drawn into it;
// none when it cannot be made (an empty view included).
std::unique_ptr<Bitmap> cacheDisplay(const View& view, double scale);

// Encodes the bitmap and writes it to `path` in one plain write; false when anything fails.
bool writePng(const Bitmap& bitmap, const std::string& path);

}  // namespace tessel_guide
