// Recording metafiles.
//
// The metafile format, little-endian, in 16-bit words:
//
// | offset | size | header field                                               |
// |   0    |  2   | type: 1 in memory, 2 on disk                               |
// |   2    |  2   | header size in words: 9                                    |
// |   4    |  2   | version: 0x0300 (0x0100 also read)                         |
// |   6    |  4   | size of the whole metafile in words                        |
// |  10    |  2   | number of object slots the records use                     |
// |  12    |  4   | size of the largest record in words                        |
// |  16    |  2   | number of parameters: 0                                    |
//
// Then the records, each:
//
// | offset | size | record field                                               |
// |   0    |  4   | size of the record in words, these three included (>= 3)   |
// |   4    |  2   | function: low byte the kind, high byte its parameter count |
// |   6    | 2n   | parameters, mostly in reverse order of the call's          |
//
// ending with the record of size 3 and function 0. A record that creates an
// object (pen, brush, font, palette, region, bitmap) puts it in the lowest
// free slot; select and delete records name slots.
#include "platform/metafile.h"

#include <algorithm>
#include <cstring>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/gdi_impl.h"
#include "platform/kernel.h"
#include "platform/metafile_impl.h"

namespace pl {

using namespace gdi;

namespace gdi {

struct MetaRecorder {
  std::vector<uint16_t> words;  // the records, header excluded
  std::vector<HGDIOBJ> slots;   // 0: free
  uint32_t max_record = 0;

  // The recorders alive: while there is none, no DC records, and deleting
  // an object (which every change of pen or brush does) has nothing to tell.
  static inline size_t live = 0;
  MetaRecorder() { ++live; }
  ~MetaRecorder() { --live; }
  MetaRecorder(const MetaRecorder&) = delete;
  MetaRecorder& operator=(const MetaRecorder&) = delete;

  void add(uint16_t function, const std::vector<uint16_t>& params) {
    uint32_t size = static_cast<uint32_t>(params.size()) + 3;
    words.push_back(static_cast<uint16_t>(size & 0xFFFF));
    words.push_back(static_cast<uint16_t>(size >> 16));
    words.push_back(function);
    words.insert(words.end(), params.begin(), params.end());
    max_record = std::max(max_record, size);
  }

  int slot_of(HGDIOBJ obj) const {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == obj) return static_cast<int>(i);
    return -1;
  }

  int take_slot(HGDIOBJ obj) {
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i] == 0) {
        slots[i] = obj;
        return static_cast<int>(i);
      }
    slots.push_back(obj);
    return static_cast<int>(slots.size() - 1);
  }
};

}  // namespace gdi

namespace {

HandleTable<std::vector<uint8_t>>& metafiles() {
  static HandleTable<std::vector<uint8_t>> table;
  return table;
}

void push_colour(std::vector<uint16_t>& v, COLORREF c) {
  v.push_back(static_cast<uint16_t>(c & 0xFFFF));
  v.push_back(static_cast<uint16_t>(c >> 16));
}

void push_bytes(std::vector<uint16_t>& v, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; i += 2)
    v.push_back(static_cast<uint16_t>(b[i] | (i + 1 < n ? b[i + 1] << 8 : 0)));
}

// The record that recreates an object in a metafile; false for kinds a
// metafile does not hold.
bool creation_record(HGDIOBJ obj, uint16_t* function, std::vector<uint16_t>* params) {
  GdiObject* o = object(obj);
  if (!o) return false;
  if (auto* p = std::get_if<PenObj>(&o->body)) {
    *function = META_CREATEPENINDIRECT;
    *params = {static_cast<uint16_t>(p->style), static_cast<uint16_t>(clamp16(p->width)), 0};
    push_colour(*params, p->colour);
    return true;
  }
  if (auto* b = std::get_if<BrushObj>(&o->body)) {
    if (b->style == BS_PATTERN) {
      Surface s(8, 8, b->pattern_mono, 0);
      std::copy(b->pattern.begin(), b->pattern.end(), s.px.begin());
      std::vector<uint8_t> dib = dib_from_surface(s, 0, 0, 8, 8);
      *function = META_DIBCREATEPATTERNBRUSH;
      *params = {kBrushDibPattern, 0};
      push_bytes(*params, dib.data(), dib.size());
      return true;
    }
    *function = META_CREATEBRUSHINDIRECT;
    *params = {static_cast<uint16_t>(b->style)};
    push_colour(*params, b->colour);
    params->push_back(static_cast<uint16_t>(b->hatch));
    return true;
  }
  if (auto* f = std::get_if<FontObj>(&o->body)) {
    *function = META_CREATEFONTINDIRECT;
    uint8_t bytes[kLogFontBytes];
    logfont_to_bytes(f->lf, bytes);
    params->clear();
    push_bytes(*params, bytes, sizeof bytes);
    return true;
  }
  return false;
}

}  // namespace

void logfont_to_bytes(const LOGFONT& lf, uint8_t* out) {
  const int16_t words[5] = {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight};
  for (int i = 0; i < 5; ++i) {
    out[2 * i] = static_cast<uint8_t>(words[i]);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(words[i]) >> 8);
  }
  const uint8_t bytes[8] = {lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut, lf.lfCharSet,
                            lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality, lf.lfPitchAndFamily};
  std::memcpy(out + 10, bytes, 8);
  std::memcpy(out + 18, lf.lfFaceName, LF_FACESIZE);
  out[18 + LF_FACESIZE - 1] = 0;
}

namespace gdi {

bool meta_recording(const Dc& dc) { return dc.rec != nullptr; }

void meta_record(Dc& dc, uint16_t function, std::initializer_list<int> params) {
  std::vector<uint16_t> v;
  v.reserve(params.size());
  for (int p : params) v.push_back(static_cast<uint16_t>(p));
  dc.rec->add(function, v);
}

void meta_record_points(Dc& dc, uint16_t function, const POINT* points, int count) {
  std::vector<uint16_t> v{static_cast<uint16_t>(count)};
  for (int i = 0; i < count; ++i) {
    v.push_back(static_cast<uint16_t>(points[i].x));
    v.push_back(static_cast<uint16_t>(points[i].y));
  }
  dc.rec->add(function, v);
}

void meta_record_text(Dc& dc, int x, int y, const char* text, int count) {
  std::vector<uint16_t> v{static_cast<uint16_t>(count)};
  push_bytes(v, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(count));
  v.push_back(static_cast<uint16_t>(y));
  v.push_back(static_cast<uint16_t>(x));
  dc.rec->add(META_TEXTOUT, v);
}

void meta_record_select(Dc& dc, HGDIOBJ obj) {
  MetaRecorder& r = *dc.rec;
  int slot = r.slot_of(obj);
  if (slot < 0) {
    uint16_t fn;
    std::vector<uint16_t> params;
    if (!creation_record(obj, &fn, &params)) return;
    r.add(fn, params);
    slot = r.take_slot(obj);
  }
  r.add(META_SELECTOBJECT, {static_cast<uint16_t>(slot)});
}

void meta_record_blt(Dc& dc, int x, int y, int w, int h, Dc* src, int sx, int sy, int sw, int sh, uint32_t rop) {
  // The source part goes in as a bitmap of its device pixels.
  int l = map_x(src->st, std::min(sx, sx + sw)) + src->ox, r = map_x(src->st, std::max(sx, sx + sw)) + src->ox;
  int t = map_y(src->st, std::min(sy, sy + sh)) + src->oy, b = map_y(src->st, std::max(sy, sy + sh)) + src->oy;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  Surface* s = target(*src);
  int bw = std::clamp(r - l, 1, BITMAP_MAX_SIDE), bh = std::clamp(b - t, 1, BITMAP_MAX_SIDE);
  std::vector<uint8_t> dib = dib_from_surface(*s, l, t, bw, bh);
  bool flip_x = (w < 0) != (sw < 0), flip_y = (h < 0) != (sh < 0);
  std::vector<uint16_t> v;
  push_colour(v, rop);
  v.push_back(static_cast<uint16_t>(bh));
  v.push_back(static_cast<uint16_t>(bw));
  v.push_back(0);
  v.push_back(0);
  v.push_back(static_cast<uint16_t>(flip_y ? -std::abs(h) : std::abs(h)));
  v.push_back(static_cast<uint16_t>(flip_x ? -std::abs(w) : std::abs(w)));
  v.push_back(static_cast<uint16_t>(flip_y ? std::max(y, y + h) : std::min(y, y + h)));
  v.push_back(static_cast<uint16_t>(flip_x ? std::max(x, x + w) : std::min(x, x + w)));
  push_bytes(v, dib.data(), dib.size());
  dc.rec->add(META_DIBSTRETCHBLT, v);
}

void meta_forget_object(HGDIOBJ obj) {
  if (MetaRecorder::live == 0) return;
  dcs().for_each([&](uint16_t, const Dc& dc) {
    MetaRecorder* r = dc.rec.get();
    int slot = r ? r->slot_of(obj) : -1;
    if (slot < 0) return;
    r->add(META_DELETEOBJECT, {static_cast<uint16_t>(slot)});
    r->slots[static_cast<size_t>(slot)] = 0;
  });
}

}  // namespace gdi

HDC CreateMetaFile(const char* file) {
  if (file) return 0;
  Dc dc;
  dc.kind = DcKind::Metafile;
  dc.rec = std::make_shared<MetaRecorder>();
  // The objects a new DC holds are not in the recording: the first select of
  // each kind creates it there.
  HDC h = add_dc(std::move(dc));
  return h;
}

HMETAFILE CloseMetaFile(HDC h) {
  Dc* dc = dc_of(h);
  if (!dc || !dc->rec) return 0;
  MetaRecorder& r = *dc->rec;
  r.add(META_EOF, {});
  uint32_t total = static_cast<uint32_t>(r.words.size()) + kHeaderWords;
  std::vector<uint16_t> header{kMemoryMetafile, kHeaderWords, kVersion300,
                               static_cast<uint16_t>(total & 0xFFFF), static_cast<uint16_t>(total >> 16),
                               static_cast<uint16_t>(r.slots.size()),
                               static_cast<uint16_t>(r.max_record & 0xFFFF),
                               static_cast<uint16_t>(r.max_record >> 16), 0};
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(total) * 2);
  for (const auto* part : {&header, &r.words})
    for (uint16_t w : *part) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
  DeleteDC(h);
  return metafiles().add(std::move(bytes));
}

BOOL DeleteMetaFile(HMETAFILE mf) { return metafiles().remove(mf); }

HMETAFILE CopyMetaFile(HMETAFILE mf, const char* file) {
  const std::vector<uint8_t>* b = metafiles().get(mf);
  if (!b || file) return 0;
  return metafiles().add(*b);
}

std::vector<uint8_t> metafile_bytes(HMETAFILE mf) {
  const std::vector<uint8_t>* b = metafiles().get(mf);
  return b ? *b : std::vector<uint8_t>{};
}

HGLOBAL GetMetaFileBits(HMETAFILE mf) {
  const std::vector<uint8_t>* b = metafiles().get(mf);
  if (!b || b->size() > UINT32_MAX) return 0;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(b->size()));
  if (!g) return 0;
  std::memcpy(GlobalLock(g), b->data(), b->size());
  GlobalUnlock(g);
  metafiles().remove(mf);
  return g;
}

HMETAFILE SetMetaFileBits(HGLOBAL bits) {
  uint32_t size = GlobalSize(bits);
  auto* p = static_cast<const uint8_t*>(GlobalLock(bits));
  if (!p) return 0;
  bool ok = metafile_header_ok(p, size);
  std::vector<uint8_t> copy;
  if (ok) copy.assign(p, p + size);
  GlobalUnlock(bits);
  if (!ok) return 0;
  HMETAFILE mf = metafiles().add(std::move(copy));
  if (mf) GlobalFree(bits);
  return mf;
}

BOOL PlayMetaFile(HDC dc, HMETAFILE mf) {
  const std::vector<uint8_t>* b = metafiles().get(mf);
  if (!b) return false;
  std::vector<uint8_t> bytes = *b;  // the records may delete the metafile's own handle table entry
  return metafile_play_bytes(dc, bytes.data(), bytes.size());
}

}  // namespace pl
