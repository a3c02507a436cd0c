// Draws the application icon at one pixel size into a PNG: a rounded square in the product's
// blue with a key cap whose arrow turns into another key, the remapping in one picture. Every
// size is drawn from the same vectors, so the small icons stay sharp.
//
//   draw_icon <size in pixels> <out.png>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double pi = M_PI;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void key_cap(cairo_t* cr, double x, double y, double side, double shade) {
    rounded_rect(cr, x, y + side * 0.06, side, side, side * 0.18);
    cairo_set_source_rgba(cr, 0.02, 0.10, 0.25, 0.35);
    cairo_fill(cr);
    rounded_rect(cr, x, y, side, side, side * 0.18);
    cairo_set_source_rgb(cr, shade, shade, shade + 0.02);
    cairo_fill(cr);
}

// The icon in a 1 x 1 square.
void draw(cairo_t* cr) {
    // The canvas of the icon grid leaves a margin around the body, as desktop icons do.
    const double m = 0.08, body = 1 - 2 * m;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, m, 0, m + body);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.25, 0.56, 0.98);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.10, 0.32, 0.80);
    rounded_rect(cr, m, m, body, body, body * 0.225);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);

    key_cap(cr, 0.17, 0.20, 0.34, 0.97);
    key_cap(cr, 0.49, 0.46, 0.34, 0.86);

    // The arrow from the first key to the second.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_source_rgb(cr, 1.0, 0.62, 0.16);
    cairo_set_line_width(cr, 0.055);
    cairo_move_to(cr, 0.34, 0.44);
    cairo_curve_to(cr, 0.34, 0.62, 0.40, 0.66, 0.50, 0.66);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.45, 0.58);
    cairo_line_to(cr, 0.53, 0.66);
    cairo_line_to(cr, 0.45, 0.74);
    cairo_stroke(cr);

    // The letters on the caps: a bar for the pressed key, a dot for what it becomes.
    cairo_set_source_rgb(cr, 0.13, 0.35, 0.82);
    rounded_rect(cr, 0.25, 0.27, 0.18, 0.05, 0.025);
    cairo_fill(cr);
    cairo_arc(cr, 0.66, 0.63, 0.055, 0, 2 * M_PI);
    cairo_fill(cr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_icon <size> <out.png>\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 2048) return 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size, size);
    draw(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok ? 0 : 1;
}
