// The device transform: world points through the window and viewport onto
// device pixels and back, vectors, and the screen conversions.
//
// Intermediate values are kept in 64 bits: a world point far outside the
// window must come out at the clamp (+-32767), never as a wrapped value, and
// a device point far outside the viewport must come back as the nearest
// world value.
#include "graphics/gp.h"
#include "graphics/gp_internal.h"
#include "platform/screen.h"
#include "platform/win.h"

using namespace gp_detail;

namespace {

int64_t screen_height_px() { return pl::screen_config().height; }

}  // namespace

void gp_screen_to_logical(pl::POINT px, GeoPoint* out) {
  out->x = sat32(fixmul64(px.x, gp_screen.hu_per_px_x));
  out->y = sat32(fixmul64(screen_height_px() - px.y, gp_screen.hu_per_px_y));
}

void gp_logical_to_screen(GeoPoint w, pl::POINT* out) {
  out->x = clamp_device(fixmul64(w.x, gp_screen.px_per_hu_x));
  out->y = clamp_device(screen_height_px() - fixmul64(w.y, gp_screen.px_per_hu_y));
}

void gp_world_to_device_point(MmHandle port, GeoPoint w, pl::POINT* out) {
  const GraphicsPort& p = rec(port);
  if (is_frame(p)) return gp_logical_to_screen(w, out);
  int64_t vx = p.viewport.x1 + fixmul64(int64_t{w.x} - p.window.x1, p.w2v_x);
  int64_t vy = p.viewport.y1 + fixmul64(int64_t{w.y} - p.window.y1, p.w2v_y);
  out->x = clamp_device(fixmul64(vx, p.px_per_hu_x));
  out->y = clamp_device(fixmul64(p.device_height - vy, p.px_per_hu_y));
}

void gp_device_to_world_point(MmHandle port, pl::POINT d, GeoPoint* out) {
  const GraphicsPort& p = rec(port);
  if (is_frame(p)) return gp_screen_to_logical(d, out);
  int64_t vx = fixmul64(d.x, p.hu_per_px_x) - p.viewport.x1;
  int64_t vy = p.device_height - fixmul64(d.y, p.hu_per_px_y) - p.viewport.y1;
  out->x = sat32(p.window.x1 + fixmul64(vx, p.v2w_x));
  out->y = sat32(p.window.y1 + fixmul64(vy, p.v2w_y));
}

// A device RECT's top is the converted y2 and its bottom the converted y1.
void gp_world_to_device_rect(MmHandle port, const GeoRect& w, pl::RECT* out) {
  pl::POINT a, b;
  gp_world_to_device_point(port, {w.x1, w.y1}, &a);
  gp_world_to_device_point(port, {w.x2, w.y2}, &b);
  *out = {a.x, b.y, b.x, a.y};
}

void gp_device_to_world_rect(MmHandle port, const pl::RECT& d, GeoRect* out) {
  GeoPoint a, b;
  gp_device_to_world_point(port, {d.left, d.bottom}, &a);
  gp_device_to_world_point(port, {d.right, d.top}, &b);
  *out = {a.x, a.y, b.x, b.y};
}

void gp_world_to_viewport_vector(MmHandle port, int32_t v[2]) {
  const GraphicsPort& p = rec(port);
  v[0] = sat32(fixmul64(v[0], p.w2v_x));
  v[1] = sat32(fixmul64(v[1], p.w2v_y));
}

void gp_viewport_to_world_vector(MmHandle port, int32_t v[2]) {
  const GraphicsPort& p = rec(port);
  v[0] = sat32(fixmul64(v[0], p.v2w_x));
  v[1] = sat32(fixmul64(v[1], p.v2w_y));
}

void gp_round_vector_to_device(MmHandle port, int32_t v[2]) {
  const GraphicsPort& p = rec(port);
  int64_t dx = fixmul64(v[0], gp_fixmul(p.px_per_hu_x, p.w2v_x));
  int64_t dy = fixmul64(v[1], gp_fixmul(p.px_per_hu_y, p.w2v_y));
  v[0] = sat32(fixmul64(dx, gp_fixmul(p.hu_per_px_x, p.v2w_x)));
  v[1] = sat32(fixmul64(dy, gp_fixmul(p.hu_per_px_y, p.v2w_y)));
}

void gp_device_box_around_point(MmHandle port, int32_t dx, int32_t dy, GeoPoint w, GeoRect* out) {
  pl::POINT c;
  gp_world_to_device_point(port, w, &c);
  const GraphicsPort& p = rec(port);
  int64_t hx = fixmul64(fixmul64(dx, p.w2v_x), p.px_per_hu_x);
  int64_t hy = fixmul64(fixmul64(dy, p.w2v_y), p.px_per_hu_y);
  pl::RECT box{clamp_device(c.x - hx), clamp_device(c.y - hy), clamp_device(c.x + hx), clamp_device(c.y + hy)};
  gp_device_to_world_rect(port, box, out);
}

// Screen conversions: world, client pixels, screen pixels, screen world units.

void gp_world_to_screen_point(MmHandle port, GeoPoint* w) {
  const GraphicsPort& p = rec(port);
  if (p.kind != GP_PORT_WINDOW || is_frame(p)) return;
  pl::HWND window = static_cast<pl::HWND>(p.source);
  pl::POINT d;
  gp_world_to_device_point(port, *w, &d);
  pl::ClientToScreen(window, &d);
  gp_screen_to_logical(d, w);
}

void gp_screen_to_world_point(MmHandle port, GeoPoint* w) {
  const GraphicsPort& p = rec(port);
  if (p.kind != GP_PORT_WINDOW || is_frame(p)) return;
  pl::HWND window = static_cast<pl::HWND>(p.source);
  pl::POINT d;
  gp_logical_to_screen(*w, &d);
  pl::ScreenToClient(window, &d);
  gp_device_to_world_point(port, d, w);
}

void gp_world_to_screen_rect(MmHandle port, GeoRect* r) {
  GeoPoint a{r->x1, r->y1}, b{r->x2, r->y2};
  gp_world_to_screen_point(port, &a);
  gp_world_to_screen_point(port, &b);
  *r = {a.x, a.y, b.x, b.y};
}

void gp_screen_to_world_rect(MmHandle port, GeoRect* r) {
  GeoPoint a{r->x1, r->y1}, b{r->x2, r->y2};
  gp_screen_to_world_point(port, &a);
  gp_screen_to_world_point(port, &b);
  *r = {a.x, a.y, b.x, b.y};
}
