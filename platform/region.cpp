/*
 * Keeps sets of pixels as pixman regions, in two layers. The Region class owns one pixman region
 * as a plain value, whose set operations change it in place and return it for chaining. The handle
 * functions below look an HRGN up with region_of or region_mut, call those methods and answer the
 * resulting complexity or a truth value; a handle that is no region's gives ERROR, false or no
 * action. Rectangles are half-open: right and bottom lie outside.
 */
#include "platform/region.h"

#include <array>
#include <cmath>
#include <utility>

#include "platform/gdi_impl.h"

namespace pl {

using namespace gdi;

// Region values.

Region::Region() { pixman_region32_init(&r_); }

Region::Region(const RECT& r) : Region(r.left, r.top, r.right, r.bottom) {}

// A box with no width or height becomes the empty region; the casts would otherwise turn a
// negative size into a huge one.
Region::Region(int l, int t, int r, int b) {
  if (r > l && b > t)
    pixman_region32_init_rect(&r_, l, t, static_cast<unsigned>(r - l), static_cast<unsigned>(b - t));
  else
    pixman_region32_init(&r_);
}

Region::Region(const Region& other) {
  // Copying needs an initialised target, since pixman may free or reuse what the target holds.
  pixman_region32_init(&r_);
  pixman_region32_copy(&r_, &other.r_);
}

Region& Region::operator=(const Region& other) {
  if (this != &other) pixman_region32_copy(&r_, &other.r_);
  return *this;
}

// Starting from an empty region leaves other valid after the swap, so its destructor can still
// run.
Region::Region(Region&& other) noexcept : Region() { std::swap(r_, other.r_); }

Region& Region::operator=(Region&& other) noexcept {
  std::swap(r_, other.r_);
  return *this;
}

Region::~Region() { pixman_region32_fini(&r_); }

bool Region::empty() const { return !pixman_region32_not_empty(&r_); }

RECT Region::bounds() const {
  if (empty()) return RECT{};
  const pixman_box32_t* e = pixman_region32_extents(&r_);
  return make_rect(e->x1, e->y1, e->x2, e->y2);
}

bool Region::contains(int x, int y) const { return pixman_region32_contains_point(&r_, x, y, nullptr); }

bool Region::overlaps(const RECT& r) const {
  if (r.right <= r.left || r.bottom <= r.top) return false;
  pixman_box32_t box{r.left, r.top, r.right, r.bottom};
  return pixman_region32_contains_rectangle(&r_, &box) != PIXMAN_REGION_OUT;
}

bool Region::operator==(const Region& other) const { return pixman_region32_equal(&r_, &other.r_); }

int Region::complexity() const {
  int n = pixman_region32_n_rects(&r_);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

std::vector<RECT> Region::rects() const {
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&r_, &n);
  std::vector<RECT> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(make_rect(boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2));
  return out;
}

Region& Region::set(int l, int t, int r, int b) {
  if (r > l && b > t)
    pixman_region32_reset(&r_, std::array<pixman_box32_t, 1>{pixman_box32_t{l, t, r, b}}.data());
  else
    pixman_region32_clear(&r_);
  return *this;
}

Region& Region::intersect(const Region& other) {
  pixman_region32_intersect(&r_, &r_, &other.r_);
  return *this;
}

Region& Region::unite(const Region& other) {
  pixman_region32_union(&r_, &r_, &other.r_);
  return *this;
}

Region& Region::subtract(const Region& other) {
  pixman_region32_subtract(&r_, &r_, &other.r_);
  return *this;
}

Region& Region::exclusive_or(const Region& other) {
  // The common part must be taken before unite changes this region: 0-10 and 5-15 unite to 0-15,
  // less 5-10, which leaves 0-5 and 10-15.
  Region both(*this);
  both.intersect(other);
  unite(other);
  return subtract(both);
}

Region& Region::translate(int dx, int dy) {
  pixman_region32_translate(&r_, dx, dy);
  return *this;
}

// Region objects.

const Region* region_of(HRGN rgn) {
  RegionObj* r = object_as<RegionObj>(rgn);
  return r ? &r->region : nullptr;
}

namespace {

Region* region_mut(HRGN rgn) {
  RegionObj* r = object_as<RegionObj>(rgn);
  return r ? &r->region : nullptr;
}

HRGN add_region(Region r) { return add_object({RegionObj{std::move(r)}}); }

}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) { return add_region(Region(l, t, r, b)); }

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? add_region(Region(*r)) : 0; }

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  Region out;
  // The pixels whose centres lie inside the ellipse inscribed in the box
  // that loses its last column and row.
  double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
  double rx = (r - 1 - l) / 2.0, ry = (b - 1 - t) / 2.0;
  // A box at most one pixel wide or high gives an empty region, and the division by ry below never
  // sees 0.
  if (rx <= 0 || ry <= 0) return add_region(std::move(out));
  for (int y = t; y < b - 1; ++y) {
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) continue;
    double half = rx * std::sqrt(1 - dy * dy);
    // Half a pixel is taken off because centres lie at x + 0.5, and x1 is exclusive. For the box
    // 0,0,5,5 cx and rx are 2; row 0 has half about 1.32, so x0 is 1 and x1 is 3, and row 1 has
    // about 1.94, giving 0 and 4.
    int x0 = static_cast<int>(std::ceil(cx - half - 0.5));
    int x1 = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
    out.unite(Region(x0, y, x1, y + 1));
  }
  return add_region(std::move(out));
}

void SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  if (Region* reg = region_mut(rgn)) reg->set(l, t, r, b);
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  Region* d = region_mut(dst);
  const Region* ra = region_of(a);
  // RGN_COPY has no use for b, so its handle may be invalid.
  const Region* rb = mode == RGN_COPY ? ra : region_of(b);
  if (!d || !ra || !rb) return ERROR;
  // Worked out on a copy, so dst may be a or b, and an unknown mode leaves it as it was.
  Region result = *ra;
  switch (mode) {
    case RGN_AND: result.intersect(*rb); break;
    case RGN_OR: result.unite(*rb); break;
    case RGN_XOR: result.exclusive_or(*rb); break;
    case RGN_DIFF: result.subtract(*rb); break;
    case RGN_COPY: break;
    default: return ERROR;
  }
  *d = std::move(result);
  return d->complexity();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  Region* r = region_mut(rgn);
  if (!r) return ERROR;
  r->translate(dx, dy);
  return r->complexity();
}

int GetRgnBox(HRGN rgn, RECT* out) {
  const Region* r = region_of(rgn);
  if (!r) return ERROR;
  *out = r->bounds();
  return r->complexity();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  const Region* r = region_of(rgn);
  return r && r->contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  const Region* r = region_of(rgn);
  return r && r->overlaps(*rect);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  const Region* ra = region_of(a);
  const Region* rb = region_of(b);
  // Two invalid handles are not equal, even if they are the same.
  return ra && rb && *ra == *rb;
}

}  // namespace pl
