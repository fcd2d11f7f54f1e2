// Pictures: the block a picture port produces, its metafile handles, playing
// it, its bounds; and the clipboard under the program's two format codes.
//
// A picture (GpPicture) is one memory block, little-endian; database
// objects keep these bytes as the value of their picture:
//
// | offset | size | field                                                        |
// |--------|------|--------------------------------------------------------------|
// | 0      | 2    | mapping mode (8, MM_ANISOTROPIC, for recorded pictures)      |
// | 2      | 2    | x extent                                                     |
// | 4      | 2    | y extent                                                     |
// | 6      | 2    | metafile handle slot, meaningless in a stored block (0)      |
// | 8      | n    | the metafile bits; n <= 32768, and 0 when they were larger   |
#include "graphics/gp_picture.h"

#include <cstring>

#include "graphics/gp_internal.h"
#include "platform/clip.h"
#include "platform/kernel.h"
#include "platform/region.h"

namespace {

// Stores the low byte first whatever the host's byte order or the address's alignment. The cast to
// unsigned before the shift keeps negative values exact: -2 is written as FE FF.
void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

// The bytes join as an int from 0 to 65535 and the cast brings the sign back: FE FF gives 65534,
// then -2.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The header of a picture block; false for a block too short to hold one.
bool read_header(MmHandle picture, GpMetafilePict* out) {
  // A null handle stops at the first test, so mm_size never sees it. Once this passes, the size
  // minus the header cannot wrap below zero, which gp_picture_to_metafile relies on.
  if (!picture || mm_size(picture) < GP_PICTURE_HEADER) return false;
  const auto* b = static_cast<const uint8_t*>(mm_deref(picture, 0));
  out->mapping_mode = get16(b);
  out->x_extent = get16(b + 2);
  out->y_extent = get16(b + 4);
  // The stored slot is never read. A handle appears here only when gp_picture_to_metafile makes
  // one.
  out->metafile = 0;
  return true;
}

// 16.16 hundredths of a millimetre per logical unit of each metric mapping mode.
constexpr int32_t kLoEnglish = 1664614;  // 25.4
// One unit is 0.001 inch, or 2.54 hundredths of a millimetre; 2.54 * 65536 is 166461 after
// truncation.
constexpr int32_t kHiEnglish = 166461;   // 2.54
// An inch has 1440 twips and 2540 hundredths of a millimetre, so one twip is about 1.7639 of them,
// times 65536.
constexpr int32_t kTwips = 115598;       // 2540 / 1440

// The last format the enumeration returned (0: start again).
pl::UINT g_last_format = 0;

// 0 is no clipboard format, so it serves as the answer for an unknown code; callers test for it
// before they touch the clipboard.
pl::UINT format_of(int16_t code) {
  switch (code) {
    case GP_CLIP_PICTURE: return pl::CF_METAFILEPICT;
    case GP_CLIP_TEXT: return pl::CF_TEXT;
    default: return 0;
  }
}

// A movable global block holding a copy of bytes; 0 when refused.
pl::HGLOBAL global_copy(const void* bytes, uint32_t size) {
  // The caller owns the block until SetClipboardData or SetMetaFileBits accepts it, and must free
  // it when they refuse.
  pl::HGLOBAL g = pl::GlobalAlloc(pl::GMEM_MOVEABLE, size);
  if (!g) return 0;
  void* p = pl::GlobalLock(g);
  if (!p) {
    pl::GlobalFree(g);
    return 0;
  }
  std::memcpy(p, bytes, size);
  pl::GlobalUnlock(g);
  return g;
}

// The global block and the metafile in it stay the clipboard's property, so neither is freed here;
// the new picture is built from a private copy.
int16_t take_picture(pl::HGLOBAL data, MmHandle* out) {
  if (pl::GlobalSize(data) < sizeof(pl::METAFILEPICT)) return 0;
  const auto* locked = static_cast<const pl::METAFILEPICT*>(pl::GlobalLock(data));
  if (!locked) return 0;
  pl::METAFILEPICT mfp = *locked;
  pl::GlobalUnlock(data);
  // A zero or negative extent in a METAFILEPICT gives no size or only a proportion, and
  // gp_picture_bounds needs real extents.
  if (mfp.xExt <= 0 || mfp.yExt <= 0) return 0;
  // The copy is needed because gp_picture_from_metafile uses up the handle it is given.
  pl::HMETAFILE copy = pl::CopyMetaFile(mfp.hMF, nullptr);
  if (!copy) return 0;
  GpMetafilePict pict;
  pict.mapping_mode = mfp.mm;
  pict.x_extent = mfp.xExt;
  pict.y_extent = mfp.yExt;
  pict.metafile = copy;
  *out = gp_picture_from_metafile(pict);
  return 1;
}

int16_t take_text(pl::HGLOBAL data, uint32_t size, MmHandle* out) {
  // Allocating before the lock means that an allocation that raises leaves no clipboard data
  // locked.
  MmHandle h = mm_alloc(1, size);
  const void* p = pl::GlobalLock(data);
  if (!p) {
    mm_release(h, 1);
    return 0;
  }
  std::memcpy(mm_deref(h, 1), p, size);
  pl::GlobalUnlock(data);
  *out = h;
  return 1;
}

}  // namespace

// Pictures.

MmHandle gp_picture_from_metafile(const GpMetafilePict& pict) {
  // Takes ownership of pict.metafile: on success GetMetaFileBits turns it into a global block,
  // freed below; on failure the handle is still valid and is deleted instead.
  pl::HGLOBAL bits = pl::GetMetaFileBits(pict.metafile);
  uint32_t size = 0;
  const void* data = nullptr;
  if (bits) {
    data = pl::GlobalLock(bits);
    size = pl::GlobalSize(bits);
    // Without usable bits the block is the header alone: gp_picture_bounds still works on it,
    // while gp_picture_to_metafile answers false.
    if (size > GP_PICTURE_MAX_BITS || !data) size = 0;
  } else {
    pl::DeleteMetaFile(pict.metafile);
  }
  MmHandle h = 0;
  // The global block must be unlocked and freed before a memory error passes on, since no one else
  // holds its handle.
  try {
    h = mm_alloc(1, GP_PICTURE_HEADER + size);
  } catch (...) {
    if (bits) {
      pl::GlobalUnlock(bits);
      pl::GlobalFree(bits);
    }
    throw;
  }
  auto* b = static_cast<uint8_t*>(mm_deref(h, 1));
  put16(b, pict.mapping_mode);
  put16(b + 2, pict.x_extent);
  put16(b + 4, pict.y_extent);
  put16(b + 6, 0);
  if (size) std::memcpy(b + GP_PICTURE_HEADER, data, size);
  if (bits) {
    pl::GlobalUnlock(bits);
    pl::GlobalFree(bits);
  }
  return h;
}

bool gp_picture_to_metafile(MmHandle picture, GpMetafilePict* out) {
  GpMetafilePict pict;
  if (!read_header(picture, &pict)) return false;
  // A block of exactly 8 bytes gives 0 here: a picture with a size but nothing to play.
  uint32_t size = mm_size(picture) - GP_PICTURE_HEADER;
  if (size == 0) return false;
  const auto* b = static_cast<const uint8_t*>(mm_deref(picture, 0));
  // SetMetaFileBits takes over the memory it is given, so it gets a copy and the picture block
  // stays intact.
  pl::HGLOBAL bits = global_copy(b + GP_PICTURE_HEADER, size);
  if (!bits) return false;
  pict.metafile = pl::SetMetaFileBits(bits);
  if (!pict.metafile) {
    // Freed only on refusal. After success the memory belongs to the metafile, which the caller
    // must delete or hand on.
    pl::GlobalFree(bits);
    return false;
  }
  *out = pict;
  return true;
}

int16_t gp_draw_picture(MmHandle port, MmHandle picture, const GeoRect& r) {
  if (gp_port_kind(port) == GP_PORT_PICTURE) return 0;
  // May raise, so it comes before the metafile exists and nothing needs releasing.
  pl::HDC dc = gp_detail::require_dc(port);
  pl::RECT d;
  gp_world_to_device_rect(port, r, &d);
  GpMetafilePict pict;
  if (!gp_picture_to_metafile(picture, &pict)) return 0;
  // Text, isotropic and anisotropic pictures grow downwards; the metric modes upwards.
  bool downwards = pict.mapping_mode == pl::MM_TEXT || pict.mapping_mode == pl::MM_ISOTROPIC ||
                   pict.mapping_mode == pl::MM_ANISOTROPIC;
  // For a device rectangle from top 100 to bottom 300, a downward picture has origin 100 and
  // height 200; an upward one has origin 300 and height -200, so its y extent lands on 100.
  int origin_y = downwards ? d.top : d.bottom;
  int height = downwards ? d.bottom - d.top : d.top - d.bottom;
  pl::SaveDC(dc);
  // Comes before the extents, because GDI ignores SetWindowExt and SetViewportExt in the fixed
  // mapping modes.
  pl::SetMapMode(dc, pl::MM_ANISOTROPIC);
  pl::SetWindowOrg(dc, 0, 0);
  pl::SetWindowExt(dc, pict.x_extent, pict.y_extent);
  pl::SetViewportOrg(dc, d.left, origin_y);
  pl::SetViewportExt(dc, d.right - d.left, height);
  pl::HRGN clip = pl::CreateRectRgn(d.left, d.top, d.right, d.bottom);
  pl::SelectClipRgn(dc, clip);
  // SelectClipRgn works with a copy of the region, so the original can go at once.
  pl::DeleteObject(clip);
  pl::PlayMetaFile(dc, pict.metafile);
  // Also undoes whatever mapping and selections the played records left in the DC.
  pl::RestoreDC(dc, -1);
  pl::DeleteMetaFile(pict.metafile);
  return 1;
}

void gp_picture_bounds(MmHandle picture, GeoRect* out) {
  *out = {0, 0, 0, 0};
  GpMetafilePict pict;
  if (!read_header(picture, &pict)) return;
  // The factor 1 stays for the modes not listed, whose extents are already taken as hundredths of
  // a millimetre.
  int32_t fx = GEO_FIX_ONE, fy = GEO_FIX_ONE;
  switch (pict.mapping_mode) {
    case pl::MM_TEXT: fx = gp_screen.hu_per_px_x; fy = gp_screen.hu_per_px_y; break;
    case pl::MM_LOMETRIC: fx = fy = 10 * GEO_FIX_ONE; break;
    case pl::MM_LOENGLISH: fx = fy = kLoEnglish; break;
    case pl::MM_HIENGLISH: fx = fy = kHiEnglish; break;
    case pl::MM_TWIPS: fx = fy = kTwips; break;
    default: break;
  }
  out->x2 = gp_fixmul(pict.x_extent, fx);
  out->y2 = gp_fixmul(pict.y_extent, fy);
}

// The clipboard.

void gp_clip_open() {
  // A walk abandoned halfway would otherwise resume from its old format.
  g_last_format = 0;
  MmHandle frame = gp_reference_port();
  pl::OpenClipboard(frame ? static_cast<pl::HWND>(gp_port_data(frame)->source) : 0);
}

void gp_clip_close() { pl::CloseClipboard(); }

void gp_clip_empty() { pl::EmptyClipboard(); }

int16_t gp_clip_next_format(int16_t* code) {
  for (;;) {
    // Formats without a program code are passed over. The final 0 is stored too, so a further call
    // starts from the beginning.
    g_last_format = pl::EnumClipboardFormats(g_last_format);
    if (g_last_format == 0) return 0;
    if (g_last_format == pl::CF_TEXT) {
      *code = GP_CLIP_TEXT;
      return 1;
    }
    if (g_last_format == pl::CF_METAFILEPICT) {
      *code = GP_CLIP_PICTURE;
      return 1;
    }
  }
}

int16_t gp_clip_get(MmHandle* out, int16_t code) {
  pl::UINT format = format_of(code);
  if (!format) return 0;
  pl::HGLOBAL data = pl::GetClipboardData(format);
  if (!data) return 0;
  uint32_t size = pl::GlobalSize(data);
  // For a picture this measures only the METAFILEPICT structure; the limit on the bits is applied
  // in gp_picture_from_metafile.
  if (size > GP_CLIP_MAX_BYTES) return 0;
  return code == GP_CLIP_PICTURE ? take_picture(data, out) : take_text(data, size, out);
}

uint16_t gp_clip_put(MmHandle block, int16_t code) {
  pl::UINT format = format_of(code);
  if (!format) return 0;
  if (code == GP_CLIP_PICTURE) {
    GpMetafilePict pict;
    if (!gp_picture_to_metafile(block, &pict)) return 0;
    pl::METAFILEPICT mfp;
    mfp.mm = pict.mapping_mode;
    mfp.xExt = pict.x_extent;
    mfp.yExt = pict.y_extent;
    mfp.hMF = pict.metafile;
    pl::HGLOBAL g = global_copy(&mfp, sizeof mfp);
    if (!g) {
      pl::DeleteMetaFile(pict.metafile);
      return 0;
    }
    pl::HANDLE done = pl::SetClipboardData(pl::CF_METAFILEPICT, g);
    // Until SetClipboardData succeeds both the structure and the metafile are ours, so a failure
    // frees both; afterwards the clipboard owns both.
    if (!done) {
      pl::GlobalFree(g);
      pl::DeleteMetaFile(pict.metafile);
    }
    return done;
  }
  pl::HGLOBAL g = global_copy(mm_deref(block, 0), mm_size(block));
  if (!g) return 0;
  pl::HANDLE done = pl::SetClipboardData(pl::CF_TEXT, g);
  if (!done) pl::GlobalFree(g);
  return done;
}

bool gp_clip_has_format(int16_t code) {
  pl::UINT format = format_of(code);
  return format && pl::IsClipboardFormatAvailable(format);
}

void gp_clip_free_data(MmHandle block) {
  if (block) mm_release(block, 1);
}
