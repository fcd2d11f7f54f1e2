// bitmap: bitmaps, device-independent bitmaps, icons and cursors.
//
// A bitmap is monochrome (every pixel black or white) or colour (24 bits a
// pixel); a memory DC draws on the bitmap selected into it, and a bitmap is
// selected into at most one DC at a time. Between monochrome and colour, block
// transfers convert as the platform always has: a colour pixel equal to the
// source DC's background colour becomes white, any other black; white becomes
// the destination DC's background colour and black its text colour. Bitmaps
// read from resources and metafiles come as device-independent bitmaps (DIBs),
// whose every size and count is checked before use. Icons and cursors are an
// AND mask and an XOR image (see DrawIcon in gdi.h). Start with CreateBitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace pl {

struct BITMAP {
  int16_t bmType = 0;
  int16_t bmWidth = 0;
  int16_t bmHeight = 0;
  int16_t bmWidthBytes = 0;
  uint8_t bmPlanes = 1;
  uint8_t bmBitsPixel = 1;
  void* bmBits = nullptr;  // always null: bits are read with GetBitmapBits
};

// Limits of a bitmap this layer makes.
constexpr int BITMAP_MAX_SIDE = 8192;
constexpr int BITMAP_MAX_PIXELS = 16 * 1024 * 1024;

// Bitmaps. Monochrome bits come in rows of 16-bit words, most significant bit
// first, 1 for white; bits may be null (a black bitmap).
HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bits_per_pixel, const void* bits);  // 1 or 24 bits; 0 when refused
HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h);  // monochrome for a memory DC holding its first bitmap
int     GetObject(HGDIOBJ obj, int size, void* out);   // LOGPEN, LOGBRUSH, LOGFONT or BITMAP; bytes copied, 0 when refused

// Device-independent bitmaps, as resources and metafiles hold them: a
// header, a colour table and the rows (layout in bitmap.cpp).
HBITMAP CreateBitmapFromDib(const uint8_t* dib, size_t size);  // 0 when malformed or too large
std::vector<uint8_t> GetDibBits(HBITMAP bitmap);                // empty for a bad handle

// Icons and cursors from a DIB pair: a monochrome AND mask and an XOR image
// of the same size. 0 when either is malformed or the sizes differ.
HICON CreateIconFromDibs(const uint8_t* mask, size_t mask_size, const uint8_t* image, size_t image_size,
                         int hot_x, int hot_y);
BOOL  DestroyIcon(HICON icon);
// Size and hot spot of an icon or cursor; FALSE for a bad handle.
BOOL  GetIconSize(HICON icon, int* w, int* h, int* hot_x, int* hot_y);

}  // namespace pl
