// Playing metafiles (the format is described in metafile.cpp).
//
// One walk over the records runs twice: first without drawing, to check
// every record against the buffer and the object table it builds, then, when
// all of them passed, for real. A record's own parameters are read only
// after its length has been checked against them.
#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi_impl.h"
#include "platform/metafile.h"
#include "platform/metafile_impl.h"
#include "platform/region.h"
#include "platform/stock.h"

namespace pl {

using namespace gdi;

namespace {

// Equals kHeaderWords * 2, the offset of the first record.
constexpr size_t kHeaderBytes = 18;
// Two words of size and one of function; a record's size counts them too.
constexpr size_t kRecordHeaderWords = 3;
// Either flag means that a rectangle of four words stands between the flags and the text.
constexpr uint16_t kEtoOpaque = 2, kEtoClipped = 4;

// Puts the value together byte by byte, so neither the alignment of the data nor the byte order of
// the host matters.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return rd16(p) | (static_cast<uint32_t>(rd16(p + 2)) << 16); }

// One record's parameters, bounds known.
struct Params {
  // Points into the caller's buffer and owns nothing. The accessors do not check their index:
  // kMinParams and counts_ok must have passed first.
  const uint8_t* p;
  size_t n;  // words
  // Sign-extends, so the word 0xFFFF reads as -1; u() gives 65535 for it.
  int s(size_t i) const { return static_cast<int16_t>(rd16(p + 2 * i)); }
  uint16_t u(size_t i) const { return rd16(p + 2 * i); }
  // Low word first. The top byte is dropped, so 0x02112233 becomes 0x112233.
  uint32_t colour(size_t i) const { return (u(i) | (static_cast<uint32_t>(u(i + 1)) << 16)) & 0xFFFFFF; }
  const uint8_t* bytes(size_t word) const { return p + 2 * word; }
  // The test keeps n - word from wrapping round to a huge size when the record ends before word.
  size_t bytes_after(size_t word) const { return word <= n ? 2 * (n - word) : 0; }
};

// A Placeholder is a taken slot without a usable object: any creation in the dry pass, and in the
// drawing pass one that failed or is of a kind create_object does not make. It keeps the numbering
// of later slots right.
enum class Slot { Free, Placeholder, Object };

// The state of one pass over the records. Each pass starts with a fresh one, so the checking pass
// leaves nothing behind in the drawing pass.
struct Player {
  HDC dc = 0;
  bool dry = true;
  std::vector<Slot> slots;
  std::vector<HGDIOBJ> objs;
  std::vector<HGDIOBJ> leftover;  // deleted by a record while still held by a saved state
  // SaveDC levels made by this metafile and not yet restored; the limit for META_RESTOREDC.
  int saves = 0;

  // The slot an object-creating record takes; -1 when the table is full.
  int take_slot() {
    // The lowest free slot, the same rule as in MetaRecorder::take_slot, since records name
    // objects by that number. Unlike there the table does not grow: its size comes from the
    // header.
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == Slot::Free) return static_cast<int>(i);
    return -1;
  }
};

// Minimum parameter words of the records the player draws.
struct MinParams {
  uint16_t fn;
  uint8_t words;
};
// These minimums must cover each word that counts_ok and the drawing code read at a fixed place.
// META_EXTTEXTOUT needs 4, for example, because its flags are word 3. A kind that is not listed
// may have any length.
constexpr MinParams kMinParams[] = {
    {META_SETBKCOLOR, 2}, {META_SETBKMODE, 1}, {META_SETMAPMODE, 1}, {META_SETROP2, 1},
    {META_SETPOLYFILLMODE, 1}, {META_SETSTRETCHBLTMODE, 1}, {META_SETTEXTALIGN, 1}, {META_SETTEXTCOLOR, 2},
    {META_SETWINDOWORG, 2}, {META_SETWINDOWEXT, 2}, {META_SETVIEWPORTORG, 2}, {META_SETVIEWPORTEXT, 2},
    {META_OFFSETWINDOWORG, 2}, {META_OFFSETVIEWPORTORG, 2}, {META_LINETO, 2}, {META_MOVETO, 2},
    {META_RECTANGLE, 4}, {META_ELLIPSE, 4}, {META_ROUNDRECT, 6}, {META_ARC, 8}, {META_PIE, 8},
    {META_CHORD, 8}, {META_SETPIXEL, 4}, {META_PATBLT, 6}, {META_RESTOREDC, 1},
    {META_INTERSECTCLIPRECT, 4}, {META_EXCLUDECLIPRECT, 4}, {META_SELECTOBJECT, 1}, {META_DELETEOBJECT, 1},
    {META_CREATEPENINDIRECT, 5}, {META_CREATEBRUSHINDIRECT, 4}, {META_CREATEFONTINDIRECT, 9},
    {META_DIBCREATEPATTERNBRUSH, 2}, {META_POLYGON, 1}, {META_POLYLINE, 1}, {META_POLYPOLYGON, 1},
    {META_TEXTOUT, 1}, {META_EXTTEXTOUT, 4}, {META_DIBBITBLT, 8}, {META_DIBSTRETCHBLT, 10},
    {META_STRETCHDIB, 11},
};

// Also names palettes, regions and bitmaps, which create_object does not make. They still take a
// slot, or every later index would point at the wrong object.
bool creates_object(uint16_t fn) {
  switch (fn) {
    case META_CREATEPENINDIRECT:
    case META_CREATEBRUSHINDIRECT:
    case META_CREATEFONTINDIRECT:
    case META_DIBCREATEPATTERNBRUSH:
    case META_CREATEPATTERNBRUSH:
    case META_CREATEPALETTE:
    case META_CREATEREGION:
    case META_CREATEBITMAP:
    case META_CREATEBITMAPINDIRECT: return true;
    default: return false;
  }
}

// Decodes the bitmap just to see whether that works and drops the result; drawing decodes it
// again.
bool dib_ok(const Params& a, size_t word) {
  return surface_from_dib(a.bytes(word), a.bytes_after(word), nullptr) != nullptr;
}

// Points are stored x first, unlike most parameters. The count must be one that counts_ok has
// accepted.
std::vector<POINT> points_at(const Params& a, size_t word, int count) {
  std::vector<POINT> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<size_t>(i)] = {static_cast<int16_t>(a.s(word + 2 * i)), static_cast<int16_t>(a.s(word + 2 * i + 1))};
  return v;
}

// Checks the counts a record carries against its length.
bool counts_ok(uint16_t fn, const Params& a) {
  switch (fn) {
    case META_POLYGON:
    // Three points need 1 + 2 * 3 = 7 words.
    case META_POLYLINE: return a.s(0) >= 0 && 1 + 2 * static_cast<size_t>(a.s(0)) <= a.n;
    case META_POLYPOLYGON: {
      int polys = a.s(0);
      // The list of counts must itself fit before the loop reads from it.
      if (polys < 0 || 1 + static_cast<size_t>(polys) > a.n) return false;
      size_t total = 0;
      for (int i = 0; i < polys; ++i) {
        if (a.s(1 + i) < 0) return false;
        total += static_cast<size_t>(a.s(1 + i));
      }
      // Two polygons of 3 and 4 points need 1 + 2 + 2 * 7 = 17 words.
      return 1 + static_cast<size_t>(polys) + 2 * total <= a.n;
    }
    // Text is padded to whole words: 5 characters take 3 words, and with the count, y and x the
    // record needs 6.
    case META_TEXTOUT: return a.s(0) >= 0 && 1 + (static_cast<size_t>(a.s(0)) + 1) / 2 + 2 <= a.n;
    case META_EXTTEXTOUT: {
      size_t rect = (a.u(3) & (kEtoOpaque | kEtoClipped)) ? 4 : 0;
      return a.s(2) >= 0 && 4 + rect + (static_cast<size_t>(a.s(2)) + 1) / 2 <= a.n;
    }
    case META_DIBCREATEPATTERNBRUSH: return dib_ok(a, 2);
    // Up to 9 words there is no bitmap, only the 8 fixed words and perhaps one more. The limit
    // must match the dib + 1 test in play_record, which fills with PatBlt in that case; the
    // stretching form has 10 fixed words.
    case META_DIBBITBLT: return a.n <= 9 || dib_ok(a, 8);
    case META_DIBSTRETCHBLT: return a.n <= 11 || dib_ok(a, 10);
    case META_STRETCHDIB: return dib_ok(a, 11);
    default: return true;
  }
}

// The inverse of logfont_to_bytes. The first 18 bytes are certain from the minimum of 9 words, but
// the name may be cut short or absent.
LOGFONT logfont_from(const Params& a) {
  LOGFONT lf;
  lf.lfHeight = static_cast<int16_t>(a.s(0));
  lf.lfWidth = static_cast<int16_t>(a.s(1));
  lf.lfEscapement = static_cast<int16_t>(a.s(2));
  lf.lfOrientation = static_cast<int16_t>(a.s(3));
  lf.lfWeight = static_cast<int16_t>(a.s(4));
  const uint8_t* b = a.bytes(5);
  lf.lfItalic = b[0], lf.lfUnderline = b[1], lf.lfStrikeOut = b[2], lf.lfCharSet = b[3];
  lf.lfOutPrecision = b[4], lf.lfClipPrecision = b[5], lf.lfQuality = b[6], lf.lfPitchAndFamily = b[7];
  // Leaves room for the NUL: a 9-word record gives an empty name, and a 32-byte name field gives
  // at most LF_FACESIZE - 1 characters.
  size_t face = std::min<size_t>(a.bytes_after(9), LF_FACESIZE - 1);
  std::memcpy(lf.lfFaceName, a.bytes(9), face);
  lf.lfFaceName[face] = '\0';
  return lf;
}

HGDIOBJ create_object(uint16_t fn, const Params& a) {
  switch (fn) {
    case META_CREATEPENINDIRECT: return CreatePen(a.s(0), a.s(1), a.colour(3));
    case META_CREATEBRUSHINDIRECT: {
      LOGBRUSH lb;
      lb.lbStyle = a.u(0);
      lb.lbColor = a.colour(1);
      lb.lbHatch = static_cast<int16_t>(a.s(3));
      return CreateBrushIndirect(&lb);
    }
    case META_CREATEFONTINDIRECT: {
      LOGFONT lf = logfont_from(a);
      return CreateFontIndirect(&lf);
    }
    case META_DIBCREATEPATTERNBRUSH: {
      HBITMAP bm = CreateBitmapFromDib(a.bytes(2), a.bytes_after(2));
      HBRUSH b = CreatePatternBrush(bm);
      DeleteObject(bm);
      return b;
    }
    // Becomes a Placeholder in play_record.
    default: return 0;
  }
}

// Draws a DIB of a record onto the DC.
void stretch_dib(HDC dc, const uint8_t* dib, size_t size, int x, int y, int w, int h, int sx, int sy, int sw,
                 int sh, uint32_t rop) {
  HBITMAP bm = CreateBitmapFromDib(dib, size);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bm);
  BITMAP info;
  GetObject(bm, sizeof info, &info);
  // Rows count from the bottom in a DIB's own coordinates.
  int top = info.bmHeight - sy - sh;
  StretchBlt(dc, x, y, w, h, mem, sx, top, sw, sh, rop);
  // The bitmap has to leave the memory DC before it can be deleted.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
}

// Swaps a stock object in wherever the DC still uses obj, as a selected object cannot be deleted.
// A saved state may hold it as well; then it waits in leftover until metafile_play_bytes has
// unwound the saves.
void delete_played(Player& pl, HGDIOBJ obj) {
  Dc* d = dc_of(pl.dc);
  if (d) {
    if (d->st.pen == obj) SelectObject(pl.dc, GetStockObject(BLACK_PEN));
    if (d->st.brush == obj) SelectObject(pl.dc, GetStockObject(WHITE_BRUSH));
    if (d->st.font == obj) SelectObject(pl.dc, GetStockObject(SYSTEM_FONT));
  }
  if (!DeleteObject(obj)) pl.leftover.push_back(obj);
}

// Checks one record and, unless dry, draws it. False refuses the metafile.
bool play_record(Player& pl, uint16_t fn, const Params& a) {
  // Must come before counts_ok, which reads its count words without a length test of its own.
  for (const MinParams& m : kMinParams)
    if (m.fn == fn && a.n < m.words) return false;
  if (!counts_ok(fn, a)) return false;
  if (creates_object(fn)) {
    int slot = pl.take_slot();
    if (slot < 0) return false;
    HGDIOBJ obj = pl.dry ? 0 : create_object(fn, a);
    // A failed creation does not stop the playing; later selects of this slot simply do nothing.
    pl.slots[static_cast<size_t>(slot)] = obj ? Slot::Object : Slot::Placeholder;
    pl.objs[static_cast<size_t>(slot)] = obj;
    if (pl.dry) pl.slots[static_cast<size_t>(slot)] = Slot::Placeholder;
    return true;
  }
  if (fn == META_SELECTOBJECT || fn == META_DELETEOBJECT) {
    size_t i = a.u(0);
    // Selecting or deleting an empty slot refuses the metafile. The index is unsigned, so it
    // cannot be negative.
    if (i >= pl.slots.size() || pl.slots[i] == Slot::Free) return false;
    if (pl.dry) {
      // Frees the slot in the dry pass too, so that the next creation lands on the same number in
      // both passes.
      if (fn == META_DELETEOBJECT) pl.slots[i] = Slot::Free;
      return true;
    }
    if (pl.slots[i] == Slot::Object) {
      if (fn == META_SELECTOBJECT)
        SelectObject(pl.dc, pl.objs[i]);
      else
        delete_played(pl, pl.objs[i]);
    }
    if (fn == META_DELETEOBJECT) pl.slots[i] = Slot::Free, pl.objs[i] = 0;
    return true;
  }
  // All checks are above this line, so the dry pass never touches the DC.
  if (pl.dry) return true;
  HDC dc = pl.dc;
  switch (fn) {
    // From here on parameters mostly stand in reverse order of the call's: a rectangle is stored
    // as bottom, right, top, left. Colours and raster operations take words 0 and 1, low word
    // first.
    case META_SETBKCOLOR: SetBkColor(dc, a.colour(0)); break;
    case META_SETTEXTCOLOR: SetTextColor(dc, a.colour(0)); break;
    case META_SETBKMODE: SetBkMode(dc, a.s(0)); break;
    case META_SETMAPMODE: SetMapMode(dc, a.s(0)); break;
    case META_SETROP2: SetROP2(dc, a.s(0)); break;
    case META_SETPOLYFILLMODE: SetPolyFillMode(dc, a.s(0)); break;
    case META_SETSTRETCHBLTMODE: SetStretchBltMode(dc, a.s(0)); break;
    case META_SETTEXTALIGN: SetTextAlign(dc, a.u(0)); break;
    case META_SETWINDOWORG: SetWindowOrg(dc, a.s(1), a.s(0)); break;
    case META_SETWINDOWEXT: SetWindowExt(dc, a.s(1), a.s(0)); break;
    case META_SETVIEWPORTORG: SetViewportOrg(dc, a.s(1), a.s(0)); break;
    case META_SETVIEWPORTEXT: SetViewportExt(dc, a.s(1), a.s(0)); break;
    case META_OFFSETWINDOWORG: OffsetWindowOrg(dc, a.s(1), a.s(0)); break;
    case META_OFFSETVIEWPORTORG: OffsetViewportOrg(dc, a.s(1), a.s(0)); break;
    case META_MOVETO: MoveTo(dc, a.s(1), a.s(0)); break;
    case META_LINETO: LineTo(dc, a.s(1), a.s(0)); break;
    case META_RECTANGLE: Rectangle(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_ELLIPSE: Ellipse(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_ROUNDRECT: RoundRect(dc, a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_ARC: Arc(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_PIE: Pie(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_CHORD: Chord(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_SETPIXEL: SetPixel(dc, a.s(3), a.s(2), a.colour(0)); break;
    case META_PATBLT: PatBlt(dc, a.s(5), a.s(4), a.s(3), a.s(2), a.u(0) | (static_cast<uint32_t>(a.u(1)) << 16)); break;
    case META_INTERSECTCLIPRECT: IntersectClipRect(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_EXCLUDECLIPRECT: ExcludeClipRect(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_SAVEDC:
      if (SaveDC(dc)) ++pl.saves;
      break;
    case META_RESTOREDC: {
      // Only levels this metafile saved: never the player's caller's.
      int back = a.s(0) < 0 ? -a.s(0) : 0;
      // With 3 levels saved, -2 goes back two and leaves 1. With 1 saved, -2 is ignored, as is any
      // value of zero or more.
      if (back > 0 && back <= pl.saves && RestoreDC(dc, -back)) pl.saves -= back;
      break;
    }
    case META_POLYGON:
    case META_POLYLINE: {
      std::vector<POINT> pts = points_at(a, 1, a.s(0));
      if (fn == META_POLYGON)
        Polygon(dc, pts.data(), a.s(0));
      else
        Polyline(dc, pts.data(), a.s(0));
      break;
    }
    case META_POLYPOLYGON: {
      int polys = a.s(0);
      // The points start behind the counts. For polygons of 3 and 4 points the first begins at
      // word 3 and the second at 3 + 6 = 9.
      size_t at = 1 + static_cast<size_t>(polys);
      for (int i = 0; i < polys; ++i) {
        std::vector<POINT> pts = points_at(a, at, a.s(1 + i));
        Polygon(dc, pts.data(), a.s(1 + i));
        at += 2 * static_cast<size_t>(a.s(1 + i));
      }
      break;
    }
    case META_TEXTOUT: {
      int count = a.s(0);
      // y and x follow the padded text: after 5 characters they are words 4 and 5.
      size_t after = 1 + (static_cast<size_t>(count) + 1) / 2;
      TextOut(dc, a.s(after + 1), a.s(after), reinterpret_cast<const char*>(a.bytes(1)), count);
      break;
    }
    case META_EXTTEXTOUT: {
      size_t text = 4 + ((a.u(3) & (kEtoOpaque | kEtoClipped)) ? 4 : 0);
      TextOut(dc, a.s(1), a.s(0), reinterpret_cast<const char*>(a.bytes(text)), a.s(2));
      break;
    }
    case META_DIBBITBLT:
    case META_DIBSTRETCHBLT: {
      bool stretch = fn == META_DIBSTRETCHBLT;
      uint32_t rop = a.u(0) | (static_cast<uint32_t>(a.u(1)) << 16);
      // The stretching form has the source height and width in words 2 and 3, which moves
      // everything after the raster operation by two. The plain form has no source extent, so the
      // destination's h and w serve for both.
      size_t d = stretch ? 2 : 0;  // the extra source extent of the stretching form
      int sh = stretch ? a.s(2) : a.s(4 + d), sw = stretch ? a.s(3) : a.s(5 + d);
      int sy = a.s(2 + d), sx = a.s(3 + d), h = a.s(4 + d), w = a.s(5 + d), y = a.s(6 + d), x = a.s(7 + d);
      size_t dib = 8 + d;
      if (a.n <= dib + 1)
        PatBlt(dc, x, y, w, h, rop);
      else
        stretch_dib(dc, a.bytes(dib), a.bytes_after(dib), x, y, w, h, sx, sy, sw, sh, rop);
      break;
    }
    case META_STRETCHDIB: {
      uint32_t rop = a.u(0) | (static_cast<uint32_t>(a.u(1)) << 16);
      // Word 2 is not used. Words 3 to 10 are source height, width, y and x, then destination
      // height, width, y and x; the bitmap starts at word 11.
      stretch_dib(dc, a.bytes(11), a.bytes_after(11), a.s(10), a.s(9), a.s(8), a.s(7), a.s(6), a.s(5), a.s(4),
                  a.s(3), rop);
      break;
    }
    default: break;  // kinds this player does not draw
  }
  return true;
}

// Walks every record; false at the first that does not pass.
bool walk(Player& pl, const uint8_t* data, size_t size) {
  // Needs a header that metafile_header_ok has passed: that makes the read at byte 10 valid and
  // holds the table to METAFILE_MAX_OBJECTS.
  pl.slots.assign(rd16(data + 10), Slot::Free);
  pl.objs.assign(pl.slots.size(), 0);
  size_t pos = kHeaderBytes;
  while (true) {
    // pos never passes size, so the subtraction cannot wrap. Data that ends without a META_EOF
    // record is refused here.
    if (size - pos < kRecordHeaderWords * 2) return false;
    uint32_t words = rd32(data + pos);
    uint16_t fn = rd16(data + pos + 4);
    // The lower limit makes every step move forward, as a size of 0 would loop forever. Dividing
    // what remains, instead of doubling words, avoids overflow.
    if (words < kRecordHeaderWords || words > (size - pos) / 2) return false;
    // Whatever follows the end record is not looked at.
    if (fn == META_EOF) return true;
    Params a{data + pos + 6, words - kRecordHeaderWords};
    if (!play_record(pl, fn, a)) return false;
    pos += static_cast<size_t>(words) * 2;
  }
}

}  // namespace

// Looks at type, header size, version and slot count only. The total size and largest record in
// the header are not compared with the data; walk relies on the real size instead.
bool metafile_header_ok(const uint8_t* p, size_t size) {
  if (!p || size < kHeaderBytes || size > METAFILE_MAX_BYTES) return false;
  uint16_t type = rd16(p), header = rd16(p + 2), version = rd16(p + 4);
  return (type == kMemoryMetafile || type == kDiskMetafile) && header == kHeaderWords &&
         (version == kVersion100 || version == kVersion300) && rd16(p + 10) <= METAFILE_MAX_OBJECTS;
}

BOOL metafile_play_bytes(HDC h, const uint8_t* data, size_t size) {
  Dc* dc = dc_of(h);
  if (!dc || !metafile_header_ok(data, size)) return false;
  Player check;
  check.dc = h;
  // The dry pass: a refusal here comes before anything on the DC has changed.
  if (!walk(check, data, size)) return false;
  Player pl;
  pl.dc = h;
  pl.dry = false;
  // Noted before the drawing pass, whose select records replace them.
  HGDIOBJ pen = dc->st.pen, brush = dc->st.brush, font = dc->st.font;
  size_t depth = dc->saved.size();
  // The result can be ignored: the same bytes have just passed, and no check tells an Object from
  // a Placeholder.
  walk(pl, data, size);
  // Looked up again, because stretch_dib adds and removes DCs during the walk and the old pointer
  // may not outlast that.
  dc = dc_of(h);
  // Drops the saves the metafile left open. With 2 levels before and 4 now, it restores level 3,
  // the first one made here. This must precede the deletions below, as saved states can still hold
  // created objects.
  if (dc->saved.size() > depth) RestoreDC(h, static_cast<int>(depth) + 1);
  // Takes the metafile's own objects out of the DC so that they can be deleted.
  for (HGDIOBJ obj : {pen, brush, font})
    if (object(obj)) SelectObject(h, obj);
  // Slots emptied by a delete record are Free by now, so no object is listed twice.
  for (size_t i = 0; i < pl.objs.size(); ++i)
    if (pl.slots[i] == Slot::Object) pl.leftover.push_back(pl.objs[i]);
  for (HGDIOBJ obj : pl.leftover) DeleteObject(obj);
  return true;
}

}  // namespace pl
