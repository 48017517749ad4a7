// Draws the brand mark as PNG files at the sizes trays and icon themes ask
// for: a dark rounded square holding five lime level bars, crisp at 16 px.
//   tavrin-make-mark <resource folder>
// writes <folder>/tavrin-mark-<n>.png and <folder>/icons/hicolor/<n>x<n>/apps/tavrin.png.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Leaves a closed path on the context and paints nothing; the caller fills it. cairo_arc joins
// each arc to the previous point with a straight line, so the four corners alone yield the sides.
// With y pointing down, the arcs run clockwise from the top right corner.
void roundedSquare(cairo_t* cr, double side, double radius) {
  const double pi = 3.14159265358979;
  cairo_new_sub_path(cr);
  cairo_arc(cr, side - radius, radius, radius, -pi / 2, 0);
  cairo_arc(cr, side - radius, side - radius, radius, 0, pi / 2);
  cairo_arc(cr, radius, side - radius, radius, pi / 2, pi);
  cairo_arc(cr, radius, radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

bool draw(int side, const std::filesystem::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(surface);
  const double s = side;
  roundedSquare(cr, s, s * 0.22);
  cairo_set_source_rgb(cr, 0x14 / 255.0, 0x17 / 255.0, 0x14 / 255.0);
  cairo_fill(cr);
  // Bars on whole pixels so the small sizes stay sharp.
  const double heights[] = {0.30, 0.58, 0.80, 0.58, 0.30};
  // At 16 px a tenth is 1.6, floored to 1 and raised to 2, and the gap floors to 0 and becomes 1.
  // Five bars and four gaps then take 14 px, starting at x = 1. At 256 px they take 185 px,
  // starting at x = 35.
  const double bar = std::max(2.0, std::floor(s * 0.10));
  const double gap = std::max(1.0, std::floor(s * 0.06));
  const double total = 5 * bar + 4 * gap;
  double x = std::floor((s - total) / 2);
  cairo_set_source_rgb(cr, 0xD8 / 255.0, 0xFF / 255.0, 0x00 / 255.0);
  for (const double h : heights) {
    // At 16 px the heights come out as 5, 9, 13, 9 and 5.
    const double height = std::max(bar, std::round(s * h));
    const double y = std::round((s - height) / 2);
    cairo_rectangle(cr, x, y, bar, height);
    x += bar + gap;
  }
  // Paints the five bars at once; the earlier fill already cleared the square's path.
  cairo_fill(cr);
  cairo_destroy(cr);
  std::filesystem::create_directories(file.parent_path());
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin-make-mark <resource folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Stops at the first file that cannot be written; those already written stay.
  for (const int side : kSizes) {
    const std::string n = std::to_string(side);
    if (!draw(side, folder / ("tavrin-mark-" + n + ".png")) ||
        !draw(side, folder / "icons" / "hicolor" / (n + "x" + n) / "apps" / "tavrin.png")) {
      std::fprintf(stderr, "tavrin-make-mark: couldn't write the %s px mark into %s\n", n.c_str(), argv[1]);
      return 1;
    }
  }
  return 0;
}
