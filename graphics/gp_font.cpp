// Fonts: the screen's start-up state, the default font specs, font lists,
// realising a spec as a GDI font with its metrics, and the port's font
// attribute with its one-entry cache.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coll.h"
#include "graphics/gp.h"
#include "graphics/gp_internal.h"
#include "graphics/prn.h"
#include "platform/font.h"
#include "platform/kernel.h"
#include "platform/stock.h"
#include "platform/win.h"

using namespace gp_detail;

// Start-up measures the screen, picks the default specs, builds the screen's font list and
// measures the default font; gp_shutdown frees the list and that font. gp_enum_fonts builds a list
// in two enumeration passes through FONTPROC, and each_face reads it back for counting, indexing
// and lookup. gp_set_font changes a port's font: gp_ensure_font puts a GDI font made from the spec
// into the port's DC, then port_metrics measures it. The screen's list also helps decide the
// character set of a realised font, so it must be built before the first font is created.
GpFontSpec gp_font_port_default;
GpFontSpec gp_font_comments;
GpFontSpec gp_font_dialog_text;
GpFontSpec gp_font_report_default;
MmHandle gp_screen_fonts = 0;
bool gp_non_ansi = false;

namespace {

constexpr int16_t kDefaultSize = 8;
constexpr uint16_t kVersionArial = 0x030A;  // from 3.10 on the default faces are "Arial"
constexpr int kPointsPerInch = 72;
constexpr uint16_t kSpace = 1;
constexpr int kListHeader = 2;
constexpr int kFaceFixed = GP_FACE_SIZE + 4;  // name, flags, count

pl::HFONT g_default_font = 0;

// A font list (GpFontList), little-endian; it travels inside printer
// records, which diagrams store:
//
// | offset | size | field                                              |
// |--------|------|----------------------------------------------------|
// | 0      | 2    | number of faces                                    |
// | then, per face:                                                   |
// | +0     | 32   | face name, NUL-terminated                          |
// | +32    | 2    | flags: bit 0 no ANSI variant was enumerated (OEM)  |
// | +34    | 2    | n, the number of sizes (at most 20)                |
// | +36    | 2n   | sizes in points, ascending, distinct (raster only) |

void put16(uint8_t* p, int16_t v) {
  p[0] = static_cast<uint8_t>(v);
  // The cast to unsigned keeps sign bits out of the shift: -2 is 0xFFFE, stored as FE FF, and
  // get16 turns it back into -2.
  p[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Walks the faces of a list; visit answers false to stop. Faces that would
// run past the block end the walk.
template <class Visit>
void each_face(MmHandle list, Visit&& visit) {
  if (!list) return;
  uint32_t size = mm_size(list);
  // b points into the block while visit runs, so a visitor must not do anything that could move
  // the block. Each face is handed over as a copy.
  const auto* b = static_cast<const uint8_t*>(mm_deref(list, 0));
  if (size < kListHeader) return;
  int count = get16(b);
  uint32_t at = kListHeader;
  for (int i = 0; i < count; ++i) {
    if (at + kFaceFixed > size) return;
    GpFontListEntry e{};
    std::memcpy(e.name, b + at, GP_FACE_SIZE);
    e.name[GP_FACE_SIZE - 1] = '\0';
    e.flags = get16(b + at + GP_FACE_SIZE);
    int n = get16(b + at + GP_FACE_SIZE + 2);
    // The number of sizes is checked against the entry's limit and the block's end before any size
    // is read. A face with 3 sizes takes 36 + 6 = 42 bytes.
    if (n < 0 || n > GP_FONT_MAX_SIZES || at + kFaceFixed + 2u * n > size) return;
    e.count = static_cast<int16_t>(n);
    for (int k = 0; k < n; ++k) e.sizes[k] = get16(b + at + kFaceFixed + 2 * k);
    if (!visit(i, e)) return;
    at += kFaceFixed + 2 * n;
  }
}

int16_t points_of(const pl::TEXTMETRIC& tm, int logpixels_y) {
  if (logpixels_y <= 0) return 0;
  // The height without internal leading is the character size, and half the resolution is added to
  // round. A height of 16 with leading 3 at 96 dots per inch gives (13 * 72 + 48) / 96 = 10
  // points.
  return static_cast<int16_t>(((tm.tmHeight - tm.tmInternalLeading) * kPointsPerInch + logpixels_y / 2) /
                              logpixels_y);
}

// What FONTPROC collects: the faces of the face pass, or one face's sizes.
struct Collect {
  bool printer = false;
  bool sizes_pass = false;
  int logpixels_x = 0, logpixels_y = 0;
  std::vector<std::string> faces;
  size_t truetype = 0;  // the first `truetype` faces are TrueType
  GpFontListEntry face{};
};

int FONTPROC(const pl::LOGFONT* lf, const pl::TEXTMETRIC* tm, int font_type, pl::LPARAM data) {
  auto& c = *reinterpret_cast<Collect*>(data);
  if (!c.sizes_pass) {
    if (lf->lfCharSet == pl::SYMBOL_CHARSET) return 1;
    int16_t flags;
    if (c.printer && gp_font_list_find(gp_screen_fonts, lf->lfFaceName, &flags)) return 1;
    std::string name(lf->lfFaceName, strnlen(lf->lfFaceName, GP_FACE_SIZE - 1));
    // Keeps TrueType faces in front and both groups in order of arrival: R1, T1, T2 ends as T1,
    // T2, R1 with truetype at 2.
    if (font_type & pl::TRUETYPE_FONTTYPE)
      c.faces.insert(c.faces.begin() + static_cast<std::ptrdiff_t>(c.truetype++), name);
    else
      c.faces.push_back(name);
    return 1;
  }
  // gp_enum_fonts sets the flag before the sizes pass, so a single ANSI variant clears it for the
  // whole face.
  if (tm->tmCharSet == pl::ANSI_CHARSET) c.face.flags &= ~GP_FONT_OEM;
  bool same_aspect = tm->tmDigitizedAspectX == c.logpixels_x && tm->tmDigitizedAspectY == c.logpixels_y;
  if (!(font_type & pl::RASTER_FONTTYPE) || !(c.printer || same_aspect) || c.face.count >= GP_FONT_MAX_SIZES)
    return 1;
  int16_t size = points_of(*tm, c.logpixels_y);
  // Finds the place in an ascending list without duplicates: 10 added to 8, 12 goes in at k = 1
  // after 12 has moved up. The count test above guarantees room for that shift.
  int k = 0;
  while (k < c.face.count && c.face.sizes[k] < size) ++k;
  if (k < c.face.count && c.face.sizes[k] == size) return 1;
  std::memmove(c.face.sizes + k + 1, c.face.sizes + k, sizeof(int16_t) * (c.face.count - k));
  c.face.sizes[k] = size;
  ++c.face.count;
  return 1;
}

void reset_spec(GpFontSpec* spec, const char* face, uint16_t style) {
  *spec = GpFontSpec{};
  gp_font_spec_set(spec, face, kDefaultSize, style);
}

// Compares what was asked for and not the metrics, so a caller's spec that was never measured
// still matches.
bool same_font(const GpFontSpec& a, const GpFontSpec& b) {
  return std::strncmp(a.face, b.face, GP_FACE_SIZE) == 0 && a.size == b.size && a.style == b.style;
}

uint32_t printer_record_of(const GraphicsPort& p) {
  return p.kind == GP_PORT_PRINTER || p.kind == GP_PORT_PRINTER_INFO ? static_cast<uint32_t>(p.source) : 0;
}

// Metrics of the port's current font: a picture measures on the reference
// port (through its own cache), the others on their DC.
void port_metrics(MmHandle port) {
  GraphicsPort& p = rec(port);
  MmHandle ref = gp_reference_port();
  if (p.kind != GP_PORT_PICTURE && p.dc) {
    gp_font_spec_metrics(p.dc, p.hu_per_px_x, p.hu_per_px_y, &p.font);
    return;
  }
  // Prevents endless recursion: without this test a reference port that has no DC would call
  // gp_set_font on itself.
  if (!ref || ref == port) err_raise(GP_E_NO_DC);
  // Setting the reference port's font may move this port's record, so the work is done on a local
  // copy and the record is looked up again for the result.
  GpFontSpec s = p.font;
  gp_set_font(ref, &s);
  rec(port).font = s;
}

}  // namespace

void gp_default_font_specs(uint16_t version) {
  const char* face = version >= kVersionArial ? "Arial" : "Helv";
  reset_spec(&gp_font_port_default, face, 0);
  reset_spec(&gp_font_comments, face, 0);
  reset_spec(&gp_font_dialog_text, "Helv", GP_STYLE_BOLD);
  reset_spec(&gp_font_report_default, face, 0);
}

void gp_init_screen() {
  std::string missing;
  // Without its font files the program cannot draw a text: say which
  // package to install, then end start-up through the module run.
  if (!pl::font_startup(&missing)) {
    pl::MessageBox(0, missing.c_str(), "", pl::MB_TASKMODAL | pl::MB_ICONSTOP | pl::MB_OK);
    err_raise(GP_E_FONT_FILES);
  }
  pl::HDC dc = pl::GetDC(0);
  if (!dc) err_raise(GP_E_NO_DC);
  int lx = pl::GetDeviceCaps(dc, pl::LOGPIXELSX), ly = pl::GetDeviceCaps(dc, pl::LOGPIXELSY);
  gp_screen.logpixels_x = static_cast<int16_t>(lx);
  gp_screen.logpixels_y = static_cast<int16_t>(ly);
  gp_screen.px_per_hu_x = px_per_hu(lx);
  gp_screen.px_per_hu_y = px_per_hu(ly);
  gp_screen.hu_per_px_x = hu_per_px(lx);
  gp_screen.hu_per_px_y = hu_per_px(ly);
  uint32_t v = pl::GetVersion();
  // GetVersion has the major number in the low byte and the minor above it; swapping them lets
  // versions be compared as numbers. 3.10 arrives as 0x0A03 and becomes 0x030A.
  gp_default_font_specs(static_cast<uint16_t>((v & 0xFF) << 8 | ((v >> 8) & 0xFF)));

  pl::TEXTMETRIC tm;
  pl::GetTextMetrics(dc, &tm);
  gp_non_ansi = tm.tmCharSet != pl::ANSI_CHARSET;
  if (gp_non_ansi) {
    char face[GP_FACE_SIZE] = {};
    pl::GetTextFace(dc, GP_FACE_SIZE, face);
    GpFontSpec sys;
    gp_font_spec_set(&sys, face, points_of(tm, ly), 0);
    gp_font_port_default = gp_font_comments = gp_font_dialog_text = gp_font_report_default = sys;
  }
  gp_screen_fonts = gp_enum_fonts(dc, false);

  pl::LOGFONT lf;
  gp_font_spec_to_logfont(gp_font_port_default, 0, gp_screen.px_per_hu_y, &lf);
  g_default_font = pl::CreateFontIndirect(&lf);
  pl::HGDIOBJ old = pl::SelectObject(dc, g_default_font);
  gp_font_spec_metrics(dc, gp_screen.hu_per_px_x, gp_screen.hu_per_px_y, &gp_font_port_default);
  pl::SelectObject(dc, old);
  pl::ReleaseDC(0, dc);
}

void gp_startup() {
  gp_init_screen();
  geo_init_tables();
  prn_install();
}

// Both handles are zeroed once freed, so a second call does nothing and later lookups see an empty
// list.
void gp_shutdown() {
  if (g_default_font) pl::DeleteObject(g_default_font);
  g_default_font = 0;
  if (gp_screen_fonts) mm_release(gp_screen_fonts, 1);
  gp_screen_fonts = 0;
}

// Clears the whole face array first, since gp_font_spec_to_logfont copies it at full length. The
// metrics in the spec stay as they were.
void gp_font_spec_set(GpFontSpec* spec, const char* face, int16_t size, uint16_t style) {
  std::memset(spec->face, 0, sizeof spec->face);
  val_text_copy(spec->face, face, GP_FACE_SIZE);
  spec->size = size;
  spec->style = style;
}

// Font lists.

MmHandle gp_enum_fonts(pl::HDC dc, bool printer) {
  Collect c;
  c.printer = printer;
  c.logpixels_x = pl::GetDeviceCaps(dc, pl::LOGPIXELSX);
  c.logpixels_y = pl::GetDeviceCaps(dc, pl::LOGPIXELSY);
  pl::EnumFonts(dc, nullptr, FONTPROC, reinterpret_cast<pl::LPARAM>(&c));
  std::vector<GpFontListEntry> faces;
  // The second pass enumerates one face at a time. FONTPROC now leaves c.faces alone, so the loop
  // can run over it.
  c.sizes_pass = true;
  for (const std::string& name : c.faces) {
    c.face = GpFontListEntry{};
    std::memcpy(c.face.name, name.data(), name.size());
    c.face.flags = GP_FONT_OEM;
    pl::EnumFonts(dc, c.face.name, FONTPROC, reinterpret_cast<pl::LPARAM>(&c));
    faces.push_back(c.face);
  }
  uint32_t size = kListHeader;
  for (const GpFontListEntry& e : faces) size += kFaceFixed + 2u * e.count;
  MmHandle list = mm_alloc(kSpace, size);
  auto* b = static_cast<uint8_t*>(mm_deref(list, 1));
  std::memset(b, 0, size);
  put16(b, static_cast<int16_t>(faces.size()));
  uint32_t at = kListHeader;
  for (const GpFontListEntry& e : faces) {
    std::memcpy(b + at, e.name, GP_FACE_SIZE);
    put16(b + at + GP_FACE_SIZE, e.flags);
    put16(b + at + GP_FACE_SIZE + 2, e.count);
    for (int k = 0; k < e.count; ++k) put16(b + at + kFaceFixed + 2 * k, e.sizes[k]);
    at += kFaceFixed + 2u * e.count;
  }
  return list;
}

// Counts the faces the walk reaches, which are fewer than the stored number when the block ends
// early.
int gp_font_list_count(MmHandle list) {
  int n = 0;
  each_face(list, [&](int, const GpFontListEntry&) { return ++n, true; });
  return n;
}

bool gp_font_list_entry(MmHandle list, int index, GpFontListEntry* out) {
  bool found = false;
  each_face(list, [&](int i, const GpFontListEntry& e) {
    if (i != index) return true;
    *out = e;
    found = true;
    return false;
  });
  return found;
}

// Matches the exact spelling, case included, and writes flags only when the face is found.
bool gp_font_list_find(MmHandle list, const char* face, int16_t* flags) {
  bool found = false;
  each_face(list, [&](int, const GpFontListEntry& e) {
    if (std::strncmp(e.name, face, GP_FACE_SIZE) != 0) return true;
    *flags = e.flags;
    found = true;
    return false;
  });
  return found;
}

// Realising a spec.

void gp_font_spec_to_logfont(const GpFontSpec& spec, uint32_t printer_record, int32_t px_per_hu_y,
                             pl::LOGFONT* out) {
  *out = pl::LOGFONT{};
  // Points are rounded to whole screen pixels first and then scaled to the device, so sizes follow
  // those on the screen. 8 points at 96 dots per inch are (768 + 36) / 72 = 11 pixels, which
  // become 34 on a device with 300. The minus sign makes lfHeight the character height without
  // internal leading.
  int32_t screen_px = (spec.size * gp_screen.logpixels_y + 36) / kPointsPerInch;
  out->lfHeight = static_cast<int16_t>(-gp_fixmul(screen_px, gp_fixmul(gp_screen.hu_per_px_y, px_per_hu_y)));
  out->lfWeight = static_cast<int16_t>(spec.style & GP_STYLE_BOLD ? pl::FW_BOLD : pl::FW_NORMAL);
  out->lfItalic = (spec.style & GP_STYLE_ITALIC) ? 1 : 0;
  out->lfUnderline = (spec.style & GP_STYLE_UNDERLINE) ? 1 : 0;
  out->lfStrikeOut = spec.style >= GP_STYLE_STRIKEOUT ? 1 : 0;
  std::memcpy(out->lfFaceName, spec.face, GP_FACE_SIZE);
  out->lfFaceName[GP_FACE_SIZE - 1] = '\0';
  int16_t flags = 0;
  bool known = gp_font_list_find(gp_screen_fonts, spec.face, &flags);
  // The printer's list is asked only when the screen lacks the face; a face in neither list is
  // treated as ANSI.
  if (!known && printer_record) known = gp_font_list_find(gp_printer_fonts_hook(printer_record), spec.face, &flags);
  out->lfCharSet = known && (flags & GP_FONT_OEM) ? pl::OEM_CHARSET : pl::ANSI_CHARSET;
}

void gp_font_spec_metrics(pl::HDC dc, int32_t hu_per_px_x, int32_t hu_per_px_y, GpFontSpec* spec) {
  pl::TEXTMETRIC tm;
  // Measures whatever font the DC holds, so the caller must have selected the right one.
  pl::GetTextMetrics(dc, &tm);
  spec->ascent = gp_fixmul(tm.tmAscent, hu_per_px_y);
  spec->descent = gp_fixmul(tm.tmDescent, hu_per_px_y);
  spec->extra_leading = gp_fixmul(tm.tmHeight / 16 + 1, hu_per_px_y);
  spec->max_char_width = gp_fixmul(tm.tmMaxCharWidth, hu_per_px_x);
  spec->line_height = spec->ascent + spec->descent + spec->extra_leading;
  spec->oem = tm.tmCharSet == pl::OEM_CHARSET ? 1 : 0;
}

// The port's font.

void gp_set_font(MmHandle port, GpFontSpec* spec) {
  GraphicsPort& p = rec(port);
  if (same_font(*spec, p.font)) {
    *spec = p.font;
    return;
  }
  p.dirty |= gp_dirty_bit(GP_ATTR_FONT);
  if (same_font(*spec, p.previous_font)) {
    std::swap(p.font, p.previous_font);
    // Bit 0 says whether p.font is the font in the DC. After A and then B the DC holds B; going
    // back to A clears the bit, and returning to B sets it again without creating a font. The
    // metrics come along with the swap.
    p.font_realised ^= 1;  // the DC still holds the font realised last
    *spec = p.font;
    return;
  }
  p.previous_font = p.font;
  p.font = *spec;
  // The bit must be clear for gp_ensure_font to act, and the font must be in the DC before
  // port_metrics reads it.
  p.font_realised = 0;
  gp_ensure_font(port);
  port_metrics(port);
  *spec = rec(port).font;
}

void gp_ensure_font(MmHandle port) {
  // Getting the DC could move the record, so q ends with this statement and p is looked up
  // afterwards.
  if (const GraphicsPort& q = rec(port); q.kind == GP_PORT_WINDOW && !q.dc) gp_select_port_dc_hook(port);
  GraphicsPort& p = rec(port);
  if ((p.font_realised & 1) || !p.dc) return;
  pl::LOGFONT lf;
  gp_font_spec_to_logfont(p.font, printer_record_of(p), p.px_per_hu_y, &lf);
  pl::HFONT f = pl::CreateFontIndirect(&lf);
  // The new font is selected before the old one is deleted, because a font must not be deleted
  // while a DC still holds it. The port owns font_object.
  pl::SelectObject(p.dc, f);
  if (p.font_object) pl::DeleteObject(p.font_object);
  p.font_object = f;
  p.font_realised = 1;
}
