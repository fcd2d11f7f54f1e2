// gdi: device contexts, drawing objects and drawing, over one virtual screen.
//
// A device context (HDC) draws on the screen (see screen.h; a window's DC is
// made by the window layer through gdi_internal.h), on a bitmap selected into
// a memory DC, into a metafile being recorded (metafile.h) or on a printer
// page (print.h). Each DC keeps its state: the selected pen, brush, font and
// bitmap, the clip region, text and background colours, background mode,
// raster operation, mapping mode with window and viewport origin and extent,
// current position and text alignment; SaveDC and RestoreDC keep a stack of
// it. Drawing on raster devices has no antialiasing and leaves out the right
// and bottom edges of a figure; every raster operation is combined bitwise by
// this layer, so drawing a figure twice in XOR mode gives back the pixels that
// were there. Pens, brushes, fonts, bitmaps and regions share one table of
// 16-bit handles (HGDIOBJ); a stale or wrong-kind handle makes the call fail
// (answer 0 or FALSE), it is never followed. Stock objects are real objects
// that DeleteObject leaves alone. Start with the DC group, then drawing.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace pl {

// Handles and values.
using HDC       = uint16_t;
using HGDIOBJ   = uint16_t;
using HPEN      = uint16_t;
using HFONT     = uint16_t;
using HBITMAP   = uint16_t;
using HRGN      = uint16_t;
using HMETAFILE = uint16_t;
using COLORREF  = uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Device points and rectangles are 16-bit, as the device space is.
struct POINT {
  int16_t x = 0, y = 0;
};
struct SIZE {
  int16_t cx = 0, cy = 0;
};
struct RECT {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// Saturates a coordinate to the 16-bit device range.
constexpr int16_t clamp16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
inline RECT make_rect(int l, int t, int r, int b) { return {clamp16(l), clamp16(t), clamp16(r), clamp16(b)}; }

// Rectangles (a rectangle holds the points l <= x < r, t <= y < b).
void SetRect(RECT* r, int l, int t, int right, int bottom);
void SetRectEmpty(RECT* r);
BOOL IsRectEmpty(const RECT* r);
BOOL PtInRect(const RECT* r, POINT p);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);  // FALSE (and empty) when they do not meet
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
void OffsetRect(RECT* r, int dx, int dy);
void InflateRect(RECT* r, int dx, int dy);
BOOL EqualRect(const RECT* a, const RECT* b);

// Device contexts. The screen and window DCs come from gdi_internal.h,
// printers from print.h, metafiles from metafile.h.
HDC  CreateCompatibleDC(HDC like);  // a memory DC holding a 1 x 1 monochrome bitmap; 0 when refused
BOOL DeleteDC(HDC dc);
int  SaveDC(HDC dc);                // the new level (from 1), 0 on failure
BOOL RestoreDC(HDC dc, int level);  // level -1: the last saved; FALSE for a level that is not there

constexpr int DRIVERVERSION = 0, TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8,
              VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMBRUSHES = 16, NUMPENS = 18,
              NUMFONTS = 22, NUMCOLORS = 24, ASPECTX = 40, ASPECTY = 42, ASPECTXY = 44,
              RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90;
constexpr int DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
constexpr int RC_BITBLT = 0x0001, RC_BITMAP64 = 0x0008, RC_STRETCHBLT = 0x0800;
int GetDeviceCaps(HDC dc, int index);  // 0 for an unknown index or DC

// Attributes of a DC; each setter answers the previous value (0 or
// CLR_INVALID for a bad DC).
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4,
              R2_MASKPENNOT = 5, R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9,
              R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12, R2_COPYPEN = 13,
              R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
constexpr int ALTERNATE = 1, WINDING = 2;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3;
COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetROP2(HDC dc, int rop2);  // modes outside 1..16 are refused (answer 0)
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int SetStretchBltMode(HDC dc, int mode);
POINT SetBrushOrg(HDC dc, int x, int y);  // device coordinates

// Mapping modes. Logical points map to device points by
// device = (logical - window origin) * viewport extent / window extent + viewport origin.
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5,
              MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
int   SetMapMode(HDC dc, int mode);  // modes outside 1..8 are refused (answer 0)
int   GetMapMode(HDC dc);
POINT SetWindowOrg(HDC dc, int x, int y);
POINT GetWindowOrg(HDC dc);
SIZE  SetWindowExt(HDC dc, int x, int y);  // only in MM_ISOTROPIC and MM_ANISOTROPIC; 0 extents refused
SIZE  GetWindowExt(HDC dc);
POINT SetViewportOrg(HDC dc, int x, int y);
POINT GetViewportOrg(HDC dc);
SIZE  SetViewportExt(HDC dc, int x, int y);
SIZE  GetViewportExt(HDC dc);
POINT OffsetWindowOrg(HDC dc, int dx, int dy);
POINT OffsetViewportOrg(HDC dc, int dx, int dy);
BOOL  LPtoDP(HDC dc, POINT* points, int count);
BOOL  DPtoLP(HDC dc, POINT* points, int count);

// Clipping (regions themselves are in region.h). The clip region is kept in
// device coordinates; the rectangle forms take logical coordinates.
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
int  SelectClipRgn(HDC dc, HRGN rgn);  // a copy is kept; 0 removes the clip
// SelectClipRgn of the rectangle's region (device coordinates, right and
// bottom excluded) without making one, for a caller that sets a clip box
// for every figure; nothing changes when the clip is that region already.
// False on a bad DC or one recording a picture.
BOOL SelectClipBox(HDC dc, int l, int t, int r, int b);
int  IntersectClipRect(HDC dc, int l, int t, int r, int b);
int  ExcludeClipRect(HDC dc, int l, int t, int r, int b);
int  GetClipBox(HDC dc, RECT* out);  // logical coordinates
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* r);

// Drawing objects.
constexpr int PS_SOLID = 0, PS_NULL = 5;
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
              HS_CROSS = 4, HS_DIAGCROSS = 5;
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7, OBJ_REGION = 8;

struct LOGPEN {
  UINT lopnStyle = PS_SOLID;
  POINT lopnWidth;  // x is the width in logical units, 0 meaning one pixel
  COLORREF lopnColor = 0;
};
struct LOGBRUSH {
  UINT lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  int16_t lbHatch = 0;
};

HPEN   CreatePen(int style, int width, COLORREF colour);  // styles other than PS_SOLID and PS_NULL are refused
HPEN   CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateHatchBrush(int hatch, COLORREF colour);  // 0 for a hatch outside 0..5
HBRUSH CreatePatternBrush(HBITMAP pattern);          // copies the bitmap's top-left 8 x 8 pixels
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);  // the object it replaces, or 0; a region sets the clip and answers its kind
BOOL    DeleteObject(HGDIOBJ obj);          // FALSE while selected in a DC; TRUE and nothing done for a stock object
int     GetObjectType(HGDIOBJ obj);         // OBJ_* or 0
HGDIOBJ GetCurrentObject(HDC dc, int type);

// Lines and figures, in logical coordinates with the current pen and brush.
// A figure's box holds its pixels l <= x < r, t <= y < b; with the null pen
// the filled part loses its last column and row, as the platform always drew.
POINT MoveTo(HDC dc, int x, int y);  // the previous position
POINT GetCurrentPosition(HDC dc);
BOOL LineTo(HDC dc, int x, int y);   // the end pixel is not drawn
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int l, int t, int r, int b);
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int corner_w, int corner_h);
BOOL Ellipse(HDC dc, int l, int t, int r, int b);
// Arcs run counterclockwise on the device from the ray through (xs, ys) to
// the ray through (xe, ye), both from the box's centre.
BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF c);  // CLR_INVALID outside the clip
COLORREF GetPixel(HDC dc, int x, int y);              // CLR_INVALID outside the clip

// Filling without the pen: the rectangle forms fill l <= x < r, t <= y < b.
int  FillRect(HDC dc, const RECT* r, HBRUSH brush);
int  FrameRect(HDC dc, const RECT* r, HBRUSH brush);  // a one-pixel frame in the brush
void InvertRect(HDC dc, const RECT* r);

// Block transfers. Ternary raster operations combine pattern (the DC's
// brush), source and destination bitwise; the index byte (bits 16-23) is
// the truth table, so every one of the 256 operations works.
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                   SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                   NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                   PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                   DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
BOOL PatBlt(HDC dc, int x, int y, int w, int h, uint32_t rop);
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
// Nearest-pixel stretching; a negative width or height mirrors.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                uint32_t rop);

// Icons: an AND mask and an XOR image; the destination becomes (dst AND mask) XOR image.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

}  // namespace pl
