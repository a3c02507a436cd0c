/*
 * Renders a view tree into an in-memory cairo image and turns that image into PNG bytes or a file.
 * cacheDisplay creates the surface, gives it to a Bitmap that destroys it at the end, and draws
 * through drawTree. writePng takes a finished Bitmap and encodes it in memory before it touches
 * the target path.
 */
#include "render.h"

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "platform/atomic_file.h"

namespace tessel_guide {

Bitmap::~Bitmap() {
    cairo_surface_destroy(surface_);
}

int Bitmap::pixelWidth() const {
    return cairo_image_surface_get_width(surface_);
}

int Bitmap::pixelHeight() const {
    return cairo_image_surface_get_height(surface_);
}

namespace {

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The hidden flag is checked for subviews only, so a hidden view passed in directly is still
// drawn.
void drawSubtree(cairo_t* cr, const View& view) {
    view.draw(cr);
    for (const auto& sub : view.subviews()) {
        if (sub->hidden) continue;
        cairo_save(cr);
        cairo_translate(cr, sub->frame.x, sub->frame.y);
        drawSubtree(cr, *sub);
        cairo_restore(cr);
    }
}

}  // namespace

std::optional<std::string> Bitmap::png() const {
    std::string out;
    if (cairo_surface_write_to_png_stream(surface_, appendPng, &out) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return out;
}

void drawTree(cairo_t* cr, const View& view) {
    cairo_save(cr);
    drawSubtree(cr, view);
    cairo_restore(cr);
}

std::unique_ptr<Bitmap> cacheDisplay(const View& view, double scale) {
    // Rounded up so that a partly covered edge keeps its pixel: a width of 100.5 at scale 1.5 is
    // 150.75 and gives 151.
    int w = int(std::ceil(view.frame.width * scale));
    int h = int(std::ceil(view.frame.height * scale));
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // From here the Bitmap owns the surface, so the failure return below needs no destroy of its
    // own.
    auto bitmap = std::make_unique<Bitmap>(surface);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    drawTree(cr, view);
    // A cairo context keeps its first error, so one check covers all the drawing, but it has to be
    // read before the context is destroyed.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (status != CAIRO_STATUS_SUCCESS) return nullptr;
    return bitmap;
}

bool writePng(const Bitmap& bitmap, const std::string& path) {
    // Encoding comes before the open, since O_TRUNC would empty an existing file even if the
    // encoding then failed.
    auto data = bitmap.png();
    if (!data) return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = tessel_platform::write_all(fd, *data);
    // close stands first in the condition so that the descriptor is closed after a failed write
    // too.
    return ::close(fd) == 0 && ok;
}

}  // namespace tessel_guide
