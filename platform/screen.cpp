/*
 * Keeps the display as one surface with its configuration, a generation count and a damage box,
 * all in a single static object. Drawing writes pixels and reports its rectangle to screen_damage,
 * which clips it and merges it into the box; screen_take_damage hands the box over and resets it.
 * Filling and copying here clip to the surface before they touch a row, and report their own
 * damage. screen_configure replaces the surface, so a pointer from screen_surface or screen_pixels
 * must be fetched again after it.
 */
#include "platform/screen.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi_impl.h"
#include "platform/gdi_internal.h"

namespace pl {

using namespace gdi;

namespace {

struct Screen {
  ScreenConfig config;
  // Members are initialised in order of declaration, so config has to stay above this line to
  // supply the size.
  SurfaceRef surface = std::make_shared<Surface>(config.width, config.height, false, 0);
  // Rises with each accepted configuration, so a caller that remembers the number can tell that
  // the surface was replaced.
  uint64_t generation = 1;
  int dl = 0, dt = 0, dr = 0, db = 0;  // damage box; empty when dr <= dl
};

Screen& screen() {
  static Screen s;
  return s;
}

}  // namespace

namespace gdi {

Surface* screen_surface() { return screen().surface.get(); }
uint64_t screen_generation() { return screen().generation; }

void screen_damage(int l, int t, int r, int b) {
  Screen& s = screen();
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, s.config.width);
  b = std::min(b, s.config.height);
  if (r <= l || b <= t) return;
  // An empty box is overwritten, not merged, since its zeros would pull the left and top edges to
  // 0. Otherwise the box grows to hold both: (10, 10, 20, 20) and (100, 50, 110, 60) give (10, 10,
  // 110, 60).
  if (s.dr <= s.dl) {
    s.dl = l, s.dt = t, s.dr = r, s.db = b;
  } else {
    s.dl = std::min(s.dl, l), s.dt = std::min(s.dt, t);
    s.dr = std::max(s.dr, r), s.db = std::max(s.db, b);
  }
}

}  // namespace gdi

bool screen_configure(const ScreenConfig& config) {
  if (config.width < 1 || config.height < 1 || config.width > SCREEN_MAX_SIDE ||
      config.height > SCREEN_MAX_SIDE || config.dpi < SCREEN_MIN_DPI || config.dpi > SCREEN_MAX_DPI)
    return false;
  Screen& s = screen();
  s.config = config;
  s.surface = std::make_shared<Surface>(config.width, config.height, false, 0);
  ++s.generation;
  // The old box belongs to the old size. The new one covers the whole screen and is clipped
  // against s.config, which must therefore be set by now.
  s.dl = s.dt = s.dr = s.db = 0;
  screen_damage(0, 0, config.width, config.height);
  return true;
}

const ScreenConfig& screen_config() { return screen().config; }

const uint32_t* screen_pixels() { return screen().surface->px.data(); }

COLORREF screen_pixel(int x, int y) {
  const Surface& s = *screen().surface;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  return to_colorref(s.row(y)[x]);
}

bool screen_write_png(const std::string& path) {
  const Surface& s = *screen().surface;
  return screen_write_png(path, make_rect(0, 0, s.width, s.height));
}

bool screen_write_png(const std::string& path, const RECT& area) {
  Surface& s = *screen().surface;
  int l = std::max<int>(area.left, 0), t = std::max<int>(area.top, 0);
  int r = std::min<int>(area.right, s.width), b = std::min<int>(area.bottom, s.height);
  if (r <= l || b <= t) return false;
  // Cairo reads the rows in place, from the area's first pixel, a whole screen row apart.
  cairo_surface_t* cs = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.row(t) + l),
                                                            CAIRO_FORMAT_RGB24, r - l, b - t, s.width * 4);
  cairo_status_t st = cairo_surface_write_to_png(cs, path.c_str());
  // This releases only cairo's wrapper; the pixels stay with the screen. A failure to create the
  // wrapper also reaches st, because cairo reports it from the write.
  cairo_surface_destroy(cs);
  return st == CAIRO_STATUS_SUCCESS;
}

RECT screen_take_damage() {
  Screen& s = screen();
  RECT r = s.dr > s.dl ? make_rect(s.dl, s.dt, s.dr, s.db) : RECT{};
  s.dl = s.dt = s.dr = s.db = 0;
  return r;
}

void screen_fill(const Region& area, COLORREF colour) {
  Surface& s = *screen().surface;
  Region clip = area;
  clip.intersect(Region(0, 0, s.width, s.height));
  uint32_t p = to_pixel(colour);
  for (const RECT& r : clip.rects()) {
    for (int y = r.top; y < r.bottom; ++y) std::fill(s.row(y) + r.left, s.row(y) + r.right, p);
    screen_damage(r.left, r.top, r.right, r.bottom);
  }
}

void screen_copy(const RECT& from, int dx, int dy, const Region& clip) {
  Surface& s = *screen().surface;
  Region src(from);
  src.intersect(Region(0, 0, s.width, s.height));
  // The source is cut to the screen before it is moved, so a target pixel whose source lies
  // outside the screen is left as it was.
  Region dst = src;
  dst.translate(dx, dy);
  dst.intersect(clip);
  dst.intersect(Region(0, 0, s.width, s.height));
  if (dst.empty()) return;
  // Copy from a snapshot of the source rows, so overlapping moves are safe.
  RECT sb = src.bounds();
  int w = sb.right - sb.left;
  std::vector<uint32_t> copy(static_cast<size_t>(w) * (sb.bottom - sb.top));
  for (int y = sb.top; y < sb.bottom; ++y)
    std::memcpy(&copy[static_cast<size_t>(y - sb.top) * w], s.row(y) + sb.left, static_cast<size_t>(w) * 4);
  for (const RECT& r : dst.rects()) {
    for (int y = r.top; y < r.bottom; ++y) {
      // y - dy is the source row and sb.top the snapshot's first: with source rows from 20 and dy
      // = 5, target row 27 reads snapshot row 2.
      const uint32_t* from_row = &copy[static_cast<size_t>(y - dy - sb.top) * w];
      std::memcpy(s.row(y) + r.left, from_row + (r.left - dx - sb.left), static_cast<size_t>(r.right - r.left) * 4);
    }
    screen_damage(r.left, r.top, r.right, r.bottom);
  }
}

}  // namespace pl
