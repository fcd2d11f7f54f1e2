#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/font.h"
#include "platform/gdi_impl.h"

namespace pl {

using namespace gdi;

namespace {

// Little-endian readers and writers for the stored formats.
uint32_t rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void wr32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void wr16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

bool size_ok(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= BITMAP_MAX_SIDE && h <= BITMAP_MAX_SIDE && w * h <= BITMAP_MAX_PIXELS;
}

HBITMAP add_bitmap(SurfaceRef s) { return add_object({BitmapObj{std::move(s), 0}}); }

}  // namespace

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  if (!size_ok(w, h) || planes != 1 || (bpp != 1 && bpp != 24)) return 0;
  auto s = std::make_shared<Surface>(w, h, bpp == 1, 0);
  if (bits && bpp == 1) {
    const auto* b = static_cast<const uint8_t*>(bits);
    int row_bytes = (w + 15) / 16 * 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (b[y * row_bytes + x / 8] & (0x80 >> (x % 8))) s->row(y)[x] = kWhitePixel;
  } else if (bits) {
    const auto* b = static_cast<const uint8_t*>(bits);
    int row_bytes = (w * 3 + 1) / 2 * 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = b + y * row_bytes + x * 3;
        s->row(y)[x] = (p[2] << 16) | (p[1] << 8) | p[0];
      }
  }
  return add_bitmap(std::move(s));
}

HBITMAP CreateCompatibleBitmap(HDC h, int w, int hgt) {
  Dc* dc = dc_of(h);
  if (!dc) return 0;
  bool mono = dc->kind == DcKind::Memory && dc->surface && dc->surface->mono;
  return CreateBitmap(w, hgt, 1, mono ? 1 : 24, nullptr);
}

int GetObject(HGDIOBJ h, int size, void* out) {
  GdiObject* o = object(h);
  if (!o || !out) return 0;
  auto copy = [&](const auto& v) {
    if (size < static_cast<int>(sizeof v)) return 0;
    std::memcpy(out, &v, sizeof v);
    return static_cast<int>(sizeof v);
  };
  if (auto* p = std::get_if<PenObj>(&o->body)) {
    LOGPEN lp;
    lp.lopnStyle = static_cast<UINT>(p->style);
    lp.lopnWidth.x = clamp16(p->width);
    lp.lopnColor = p->colour;
    return copy(lp);
  }
  if (auto* b = std::get_if<BrushObj>(&o->body)) {
    LOGBRUSH lb;
    lb.lbStyle = static_cast<UINT>(b->style);
    lb.lbColor = b->colour;
    lb.lbHatch = static_cast<int16_t>(b->hatch);
    return copy(lb);
  }
  if (auto* f = std::get_if<FontObj>(&o->body)) return copy(f->lf);
  if (auto* bm = std::get_if<BitmapObj>(&o->body)) {
    BITMAP info;
    info.bmWidth = clamp16(bm->surface->width);
    info.bmHeight = clamp16(bm->surface->height);
    info.bmBitsPixel = bm->surface->mono ? 1 : 24;
    info.bmWidthBytes = clamp16(bm->surface->mono ? (bm->surface->width + 15) / 16 * 2 : (bm->surface->width * 3 + 1) / 2 * 2);
    return copy(info);
  }
  return 0;
}

// Device-independent bitmaps.
//
// | offset | size | field (info header; a 12-byte core header has 16-bit width and height) |
// |   0    |  4   | header size: 40 (or 12)                                                |
// |   4    |  4   | width in pixels, > 0                                                   |
// |   8    |  4   | height; > 0 rows bottom-up, < 0 top-down                               |
// |  12    |  2   | planes: 1                                                              |
// |  14    |  2   | bits a pixel: 1, 4, 8, 24 or 32                                        |
// |  16    |  4   | compression: 0 (none; nothing else is read)                            |
// |  20    | 16   | image size, resolution: not used                                       |
// |  32    |  4   | colours used (0: 2^bits for 8 bits or fewer)                           |
// |  36    |  4   | important colours: not used                                            |
// Then the colour table (4 bytes each, blue green red 0; 3 bytes after a core
// header) and the rows, each padded to a multiple of 4 bytes.
namespace {

constexpr uint32_t kInfoHeader = 40, kCoreHeader = 12;

}  // namespace

namespace gdi {

SurfaceRef surface_from_dib(const uint8_t* d, size_t size, size_t* used) {
  if (!d || size < 4) return nullptr;
  uint32_t hs = rd32(d);
  int64_t w, h;
  unsigned bpp, planes;
  uint32_t colours = 0, entry = 4;
  if (hs == kCoreHeader && size >= kCoreHeader) {
    w = static_cast<int16_t>(rd16(d + 4));
    h = static_cast<int16_t>(rd16(d + 6));
    planes = rd16(d + 8);
    bpp = rd16(d + 10);
    entry = 3;
  } else if (hs >= kInfoHeader && hs <= size && hs <= 256) {
    w = static_cast<int32_t>(rd32(d + 4));
    h = static_cast<int32_t>(rd32(d + 8));
    planes = rd16(d + 12);
    bpp = rd16(d + 14);
    if (rd32(d + 16) != 0) return nullptr;
    colours = rd32(d + 32);
  } else {
    return nullptr;
  }
  bool top_down = h < 0;
  h = top_down ? -h : h;
  if (planes != 1 || !size_ok(w, h)) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
  if (bpp > 8) colours = 0;
  size_t table = hs;
  size_t bits = table + static_cast<size_t>(colours) * entry;
  size_t row_bytes = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  size_t end = bits + row_bytes * static_cast<size_t>(h);
  if (end > size) return nullptr;
  std::vector<uint32_t> palette(colours);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t* e = d + table + i * entry;
    palette[i] = (e[2] << 16) | (e[1] << 8) | e[0];
  }
  bool mono = bpp == 1 && colours == 2 && ((palette[0] == 0 && palette[1] == kWhitePixel) || (palette[0] == kWhitePixel && palette[1] == 0));
  // A pixel naming an entry past the colours used is black.
  auto colour = [&](uint32_t i) { return i < colours ? palette[i] : 0; };
  auto s = std::make_shared<Surface>(static_cast<int>(w), static_cast<int>(h), mono, 0);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = d + bits + row_bytes * static_cast<size_t>(top_down ? y : h - 1 - y);
    uint32_t* out = s->row(static_cast<int>(y));
    for (int64_t x = 0; x < w; ++x) {
      uint32_t p;
      switch (bpp) {
        case 1: p = colour((row[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: p = colour((row[x / 2] >> (x % 2 ? 0 : 4)) & 15); break;
        case 8: p = colour(row[x]); break;
        case 24: p = (row[x * 3 + 2] << 16) | (row[x * 3 + 1] << 8) | row[x * 3]; break;
        default: p = (row[x * 4 + 2] << 16) | (row[x * 4 + 1] << 8) | row[x * 4]; break;
      }
      out[x] = p;
    }
  }
  if (used) *used = end;
  return s;
}

std::vector<uint8_t> dib_from_surface(const Surface& s, int x, int y, int w, int h) {
  std::vector<uint8_t> v;
  if (w <= 0 || h <= 0) return v;
  unsigned bpp = s.mono ? 1 : 24;
  size_t row_bytes = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  wr32(v, kInfoHeader);
  wr32(v, static_cast<uint32_t>(w));
  wr32(v, static_cast<uint32_t>(h));
  wr16(v, 1);
  wr16(v, static_cast<uint16_t>(bpp));
  for (int i = 0; i < 6; ++i) wr32(v, 0);
  if (s.mono) {
    wr32(v, 0);
    wr32(v, 0x00FFFFFF);
  }
  size_t start = v.size();
  v.resize(start + row_bytes * h, 0);
  for (int r = 0; r < h; ++r) {
    uint8_t* row = &v[start + row_bytes * (h - 1 - r)];
    int sy = y + r;
    for (int c = 0; c < w; ++c) {
      int sx = x + c;
      uint32_t p = (sx >= 0 && sy >= 0 && sx < s.width && sy < s.height) ? s.row(sy)[sx] : 0;
      if (s.mono) {
        if (p) row[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
      } else {
        row[c * 3] = static_cast<uint8_t>(p);
        row[c * 3 + 1] = static_cast<uint8_t>(p >> 8);
        row[c * 3 + 2] = static_cast<uint8_t>(p >> 16);
      }
    }
  }
  return v;
}

// Block transfers onto a DC: each destination pixel takes the source pixel
// nearest to its centre; pixels whose source lies outside the source surface
// are left alone.
void blit_surface(Dc& dst, int x, int y, int w, int h, const Surface* src, bool src_mono, COLORREF src_bk,
                  int sx, int sy, int sw, int sh, uint32_t rop) {
  Surface* ds = target(dst);
  if (!ds || w == 0 || h == 0) return;
  uint8_t index = static_cast<uint8_t>(rop >> 16);
  bool uses_pattern = ((index >> 4) & 0x0F) != (index & 0x0F);
  Source pat;
  if (uses_pattern && !brush_source(dst, dst.st.brush, &pat)) pat = Source{};
  int l = std::min(x, x + w) + dst.ox, t = std::min(y, y + h) + dst.oy;
  int aw = std::abs(w), ah = std::abs(h);
  int asw = std::abs(sw), ash = std::abs(sh);
  int sl = std::min(sx, sx + sw), st = std::min(sy, sy + sh);
  bool flip_x = (w < 0) != (sw < 0), flip_y = (h < 0) != (sh < 0);
  // A copy of the source when it is the destination itself.
  std::vector<uint32_t> snapshot;
  int snap_l = 0, snap_t = 0, snap_w = 0;
  if (src && src == ds) {
    snap_l = std::max(sl, 0), snap_t = std::max(st, 0);
    int snap_r = std::min(sl + asw, src->width), snap_b = std::min(st + ash, src->height);
    snap_w = std::max(snap_r - snap_l, 0);
    for (int yy = snap_t; yy < snap_b; ++yy)
      snapshot.insert(snapshot.end(), src->row(yy) + snap_l, src->row(yy) + snap_l + snap_w);
  }
  uint32_t text = to_pixel(dst.st.text), bk = to_pixel(dst.st.bk), src_bk_px = to_pixel(src_bk);
  for_each_clip_box(dst, l, t, l + aw, t + ah, [&](int cl, int ct, int cr, int cb) {
    for (int yy = ct; yy < cb; ++yy) {
      uint32_t* row = ds->row(yy);
      int srow = 0;
      if (src) {
        int v = static_cast<int>((static_cast<int64_t>(yy - t) * 2 + 1) * ash / (2 * ah));
        srow = st + (flip_y ? ash - 1 - v : v);
        if (srow < 0 || srow >= src->height) continue;
      }
      for (int xx = cl; xx < cr; ++xx) {
        uint32_t s = 0;
        if (src) {
          int u = static_cast<int>((static_cast<int64_t>(xx - l) * 2 + 1) * asw / (2 * aw));
          int scol = sl + (flip_x ? asw - 1 - u : u);
          if (scol < 0 || scol >= src->width) continue;
          s = snapshot.empty() ? src->row(srow)[scol]
                               : snapshot[static_cast<size_t>(srow - snap_t) * snap_w + (scol - snap_l)];
          if (src_mono && !ds->mono)
            s = s ? bk : text;
          else if (!src_mono && ds->mono)
            s = s == src_bk_px ? kWhitePixel : 0;
        }
        uint32_t p = pat.solid ? pat.colour : pat.at(xx, yy);
        uint32_t d = row[xx];
        switch (rop) {
          case SRCCOPY: row[xx] = s; break;
          case SRCAND: row[xx] = s & d; break;
          case SRCPAINT: row[xx] = s | d; break;
          case SRCINVERT: row[xx] = s ^ d; break;
          default: row[xx] = rop3_apply(index, p, s, d); break;
        }
        if (ds->mono) row[xx] = mono_pixel(row[xx]);
      }
    }
    damage(dst, cl, ct, cr, cb);
  });
}

}  // namespace gdi

HBITMAP CreateBitmapFromDib(const uint8_t* dib, size_t size) {
  SurfaceRef s = surface_from_dib(dib, size, nullptr);
  return s ? add_bitmap(std::move(s)) : 0;
}

std::vector<uint8_t> GetDibBits(HBITMAP bitmap) {
  BitmapObj* bm = object_as<BitmapObj>(bitmap);
  if (!bm) return {};
  return dib_from_surface(*bm->surface, 0, 0, bm->surface->width, bm->surface->height);
}

// Icons.

HICON CreateIconFromDibs(const uint8_t* mask, size_t mask_size, const uint8_t* image, size_t image_size,
                         int hot_x, int hot_y) {
  SurfaceRef m = surface_from_dib(mask, mask_size, nullptr);
  SurfaceRef i = surface_from_dib(image, image_size, nullptr);
  if (!m || !i || m->width != i->width || m->height != i->height) return 0;
  for (uint32_t& p : m->px) p = mono_pixel(p);
  m->mono = true;
  return icons().add(IconObj{std::move(m), std::move(i), hot_x, hot_y});
}

BOOL DestroyIcon(HICON icon) { return icons().remove(icon); }

BOOL GetIconSize(HICON icon, int* w, int* h, int* hot_x, int* hot_y) {
  IconObj* i = icons().get(icon);
  if (!i) return false;
  if (w) *w = i->image->width;
  if (h) *h = i->image->height;
  if (hot_x) *hot_x = i->hot_x;
  if (hot_y) *hot_y = i->hot_y;
  return true;
}

BOOL DrawIcon(HDC h, int x, int y, HICON icon) {
  Dc* dc = raster_dc(h);
  IconObj* i = icons().get(icon);
  if (!dc || !i) return false;
  Surface* ds = target(*dc);
  int l = map_x(dc->st, x) + dc->ox, t = map_y(dc->st, y) + dc->oy;
  const Surface& m = *i->and_mask;
  const Surface& img = *i->image;
  PageCall page(*dc, l - dc->ox, t - dc->oy, l - dc->ox + img.width, t - dc->oy + img.height, false);
  for_each_clip_box(*dc, l, t, l + img.width, t + img.height, [&](int cl, int ct, int cr, int cb) {
    for (int yy = ct; yy < cb; ++yy) {
      uint32_t* row = ds->row(yy);
      for (int xx = cl; xx < cr; ++xx) {
        uint32_t v = (row[xx] & m.row(yy - t)[xx - l]) ^ img.row(yy - t)[xx - l];
        row[xx] = ds->mono ? mono_pixel(v) : v;
      }
    }
    damage(*dc, cl, ct, cr, cb);
  });
  return true;
}

HandleTable<IconObj>& gdi::icons() {
  static HandleTable<IconObj> table;
  return table;
}

}  // namespace pl
