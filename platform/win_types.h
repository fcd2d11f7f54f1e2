// win_types: the small records that the window layer hands back and forth
// with the program: points, rectangles, messages and the word packing of the
// long parameter.
//
// Points and rectangles are the GDI's 16-bit records (gdi.h); rectangles
// exclude their right and bottom edges. A long parameter that
// carries two 16-bit words keeps them in its low 32 bits (low word first), as
// the window procedures of the program unpack them; the bits above 32 are free
// for the layer's own use where a message says so.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/types.h"

namespace pl {

using DWORD = uint32_t;
using LONG = int32_t;
using LONG_PTR = intptr_t;

// One message as the queue hands it out.
struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// Word packing of the long parameter.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                             (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
constexpr uint16_t LOWORD(LPARAM v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(LPARAM v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Signed halves, for coordinates.
constexpr int LOSHORT(LPARAM v) { return static_cast<int16_t>(LOWORD(v)); }
constexpr int HISHORT(LPARAM v) { return static_cast<int16_t>(HIWORD(v)); }
constexpr LPARAM point_lparam(POINT p) { return MAKELPARAM(p.x, p.y); }
constexpr POINT lparam_point(LPARAM v) { return POINT{static_cast<int16_t>(LOSHORT(v)), static_cast<int16_t>(HISHORT(v))}; }
inline POINT make_point(int x, int y) { return POINT{clamp16(x), clamp16(y)}; }

// Rectangle helpers (edges right and bottom excluded).
inline bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool rect_contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline RECT rect_intersect(const RECT& a, const RECT& b) {
  RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
         a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (rect_empty(r)) r = RECT{};
  return r;
}
inline RECT rect_union(const RECT& a, const RECT& b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return RECT{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
              a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
inline RECT rect_offset(RECT r, int dx, int dy) { return make_rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy); }
inline int rect_width(const RECT& r) { return r.right - r.left; }
inline int rect_height(const RECT& r) { return r.bottom - r.top; }
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

}  // namespace pl
