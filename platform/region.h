// region: sets of pixels made of rectangles, as values and as GDI objects.
//
// `Region` is a value type over pixman's 32-bit regions: copying copies the
// rectangles, and a region never shares storage with another. The window
// layer hands visible regions to the GDI in this type (gdi_internal.h); the
// GDI's HRGN objects hold one. Rectangles hold l <= x < r, t <= y < b, so an
// empty or inverted rectangle adds nothing. Start with `Region`.
#pragma once

#include <pixman.h>

#include <vector>

#include "platform/gdi.h"

namespace pl {

class Region {
 public:
  Region();
  explicit Region(const RECT& r);
  Region(int l, int t, int r, int b);
  Region(const Region& other);
  Region& operator=(const Region& other);
  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;
  ~Region();

  // Reading.
  bool empty() const;
  RECT bounds() const;               // the empty rectangle when empty
  bool contains(int x, int y) const;
  bool overlaps(const RECT& r) const;
  bool operator==(const Region& other) const;
  int  complexity() const;           // NULLREGION, SIMPLEREGION or COMPLEXREGION
  std::vector<RECT> rects() const;   // banded: by rows, then left to right

  // Changing; each answers *this.
  Region& set(int l, int t, int r, int b);
  Region& intersect(const Region& other);
  Region& unite(const Region& other);
  Region& subtract(const Region& other);
  Region& exclusive_or(const Region& other);
  Region& translate(int dx, int dy);

  const pixman_region32_t* raw() const { return &r_; }
  pixman_region32_t* raw() { return &r_; }

 private:
  pixman_region32_t r_;
};

// GDI region objects.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreateRectRgnIndirect(const RECT* r);
HRGN CreateEllipticRgn(int l, int t, int r, int b);  // the pixels an Ellipse with the null pen fills
void SetRectRgn(HRGN rgn, int l, int t, int r, int b);
int  CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);  // the result's complexity, ERROR for bad handles
int  OffsetRgn(HRGN rgn, int dx, int dy);
int  GetRgnBox(HRGN rgn, RECT* out);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* r);
BOOL EqualRgn(HRGN a, HRGN b);

// Region drawing on a DC; each rectangle of the region is in logical coordinates.
BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN rgn);   // with the DC's brush
BOOL InvertRgn(HDC dc, HRGN rgn);

// The region an HRGN holds, for the layer's own callers; null for a bad handle.
const Region* region_of(HRGN rgn);

}  // namespace pl
