/*
 * Turns logical fonts into realised ones and measures, draws and enumerates text with them. A
 * request goes from a LOGFONT through row_for to a face of the table, from there to a file found
 * by fontconfig, and ends as a RealFont holding a FreeType face, its metrics and its glyph
 * bitmaps. Files, bytes and realised fonts sit in function-local statics without a lock and are
 * kept, so pointers to them stay good between calls. Inside, widths and heights are device pixels;
 * the public calls convert from and to logical units. search_files has to run before a path is
 * looked up, which realize_new and font_startup see to.
 */
#include "platform/font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/gdi_impl.h"

namespace pl {

using namespace gdi;

namespace {

// The font files, one family in four styles, found through fontconfig by
// family, weight and slant; for each style the name fontconfig gives it and
// the Debian package that provides its file, both for the start-up error.
struct FileSet {
  const char* family;
  const char* styles[4];    // regular, bold, italic, bold italic
  const char* packages[4];
};

// The Liberation families have the same advance widths as Arial, Times New Roman and Courier New,
// so text laid out for those faces keeps its line breaks.
constexpr FileSet kSans{"Liberation Sans",
                        {"Regular", "Bold", "Italic", "Bold Italic"},
                        {"fonts-liberation2", "fonts-liberation2", "fonts-liberation2", "fonts-liberation2"}};
constexpr FileSet kSerif{"Liberation Serif",
                         {"Regular", "Bold", "Italic", "Bold Italic"},
                         {"fonts-liberation2", "fonts-liberation2", "fonts-liberation2", "fonts-liberation2"}};
constexpr FileSet kMono{"Liberation Mono",
                        {"Regular", "Bold", "Italic", "Bold Italic"},
                        {"fonts-liberation2", "fonts-liberation2", "fonts-liberation2", "fonts-liberation2"}};
// This family calls its regular style Book and its slanted ones Oblique, and the slanted files
// come in another package, which is why names and packages are kept for each style.
constexpr FileSet kOem{"DejaVu Sans Mono",
                       {"Book", "Bold", "Oblique", "Bold Oblique"},
                       {"fonts-dejavu-core", "fonts-dejavu-core", "fonts-dejavu-extra", "fonts-dejavu-extra"}};
// The order matters for the start-up error: the first file not found in this order is the one
// reported.
const FileSet* const kFileSets[] = {&kSans, &kSerif, &kMono, &kOem};

// Point sizes of the raster faces, ended by 0. EnumFonts walks a list until the 0 and takes the
// first entry as the face's sample size, so a list needs the end mark and at least one size before
// it. Realising a font does not round to these sizes.
constexpr int16_t kHelvSizes[] = {8, 10, 12, 14, 18, 24, 0};
constexpr int16_t kCourierSizes[] = {10, 12, 15, 0};
constexpr int16_t kSystemSizes[] = {10, 0};
constexpr int16_t kTerminalSizes[] = {9, 12, 0};

// A row ties the face name a program asks for to the family that draws it. info.sizes is null for
// the scalable faces, and EnumFonts tells the two kinds apart by that.
struct FaceRow {
  FaceInfo info;
  const FileSet* files;
  bool always_bold;  // the face has one weight, bold
};

// row_for picks its fallbacks by position (0, 1, 2 and 7), so a row inserted or moved means
// changing those numbers too. Row addresses are also part of the key in the cache of realised
// fonts.
const FaceRow kFaces[] = {
    {{"Arial", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, TRUETYPE_FONTTYPE, nullptr}, &kSans, false},
    {{"Times New Roman", ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN, TRUETYPE_FONTTYPE, nullptr}, &kSerif, false},
    {{"Courier New", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, TRUETYPE_FONTTYPE, nullptr}, &kMono, false},
    {{"Helv", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, RASTER_FONTTYPE, kHelvSizes}, &kSans, false},
    {{"Tms Rmn", ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN, RASTER_FONTTYPE, kHelvSizes}, &kSerif, false},
    {{"Courier", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE, kCourierSizes}, &kMono, false},
    {{"System", ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, RASTER_FONTTYPE, kSystemSizes}, &kSans, true},
    {{"Terminal", OEM_CHARSET, FIXED_PITCH | FF_MODERN, RASTER_FONTTYPE, kTerminalSizes}, &kOem, false},
};
constexpr int kFaceCount = static_cast<int>(std::size(kFaces));

// Unicode of the bytes 0x80-0x9F of code page 1252 (0: no character).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// Unicode of the bytes 0x80-0xFF of code page 437.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Code page 1252 bytes 0x80-0xFF in code page 437: the same character, else
// the letter without its accent, else "?".
constexpr uint8_t kAnsiToOem[128] = {
    0x3F, 0x3F, 0x3F, 0x9F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x53, 0x3F, 0x3F, 0x3F, 0x5A, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x73, 0x3F, 0x3F, 0x3F, 0x7A, 0x59,
    0xFF, 0xAD, 0x9B, 0x9C, 0x3F, 0x9D, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xAE, 0xAA, 0x3F, 0x3F, 0x3F,
    0xF8, 0xF1, 0xFD, 0x3F, 0x3F, 0xE6, 0x3F, 0xFA, 0x3F, 0x3F, 0xA7, 0xAF, 0xAC, 0xAB, 0x3F, 0xA8,
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80, 0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,
    0x3F, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x3F, 0x3F, 0x55, 0x55, 0x55, 0x9A, 0x59, 0x3F, 0xE1,
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0x3F, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6, 0x3F, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x3F, 0x98};

// Code page 437 bytes 0x80-0xFF in code page 1252, by the same rule.
constexpr uint8_t kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x3F, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0x3F, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F, 0x3F, 0xB2, 0x3F, 0xA0};

// Upper limit of the em size in realize_new, which also bounds the size of a glyph bitmap.
constexpr int kMaxPixelsPerEm = 2000;
constexpr int kDefaultPoints = 12;
constexpr int kDefaultTabChars = 8;
constexpr int kEnumPixelsPerEm = 16;  // size of the metrics EnumFonts gives for scalable faces

// Folds ASCII letters and nothing else, so the result does not depend on the locale and bytes from
// 0x80 up must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares names without regard to ASCII case.
bool same_name(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // At least one name has ended here, so they are equal only if both have: "Arial" against "Arial
  // Black" compares NUL with a space and fails.
  return *a == *b;
}

// Font files as found at start-up, and their bytes once read.
struct Files {
  bool searched = false;
  std::string missing;  // the start-up error of the first file not found
  // Indexed by style_index; an empty string stands for a style whose file was not found.
  std::map<const FileSet*, std::array<std::string, 4>> paths;
  // By path. FreeType reads a memory face from these bytes without copying them, so an entry must
  // not be changed or erased while a face uses it. Map nodes do not move, so adding another file
  // leaves the earlier pointers good.
  std::map<std::string, std::vector<FT_Byte>> bytes;
};

Files& files() {
  static Files f;
  return f;
}

// Bit 0 is bold and bit 1 italic, which gives the order of FileSet's arrays: bold italic is 1 + 2
// = 3, the last entry.
int style_index(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

// True when one of the match's family names is the family asked for.
bool has_family(FcPattern* match, const char* family) {
  // The string belongs to the pattern and is not freed here. A font can carry several family
  // names, for instance in other languages, so the loop goes on until fontconfig has no further
  // one.
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (same_name(reinterpret_cast<const char*>(name), family)) return true;
  return false;
}

// The file of the family in a style, or "". The file is the one fontconfig
// matches best, but checked as the file itself is (FcFontSort gives the
// fonts' own patterns, before the configuration's rules pretend that a roman
// file is oblique or a regular one bold): one of another family, or of the
// family in another weight or slant, is a substitute, which we never take,
// since its metrics are not the face's.
std::string fontconfig_file(FcConfig* config, const char* family, int style) {
  bool bold = style & 1, italic = style & 2;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Fontconfig wants both substitutions done on a pattern before it is sorted against. They may
  // add other families to the request, which is why the result is checked against the family name
  // below.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcFontSet* sorted = FcFontSort(config, pat, FcTrue, nullptr, &res);
  std::string out;
  if (sorted && sorted->nfont > 0) {
    // The fonts come best match first, so if the first one fails the checks the style counts as
    // not found.
    FcPattern* best = sorted->fonts[0];
    int weight = 0, slant = 0;
    FcChar8* file = nullptr;
    // The weight limits leave a gap on purpose: Regular (80) and Medium (100) pass as regular,
    // Bold (200) and heavier as bold, and DemiBold (180) as neither. For the slant, everything
    // that is not roman counts as italic, so an Oblique file is accepted.
    if (has_family(best, family) && FcPatternGetInteger(best, FC_WEIGHT, 0, &weight) == FcResultMatch &&
        FcPatternGetInteger(best, FC_SLANT, 0, &slant) == FcResultMatch &&
        (bold ? weight >= FC_WEIGHT_BOLD : weight < FC_WEIGHT_DEMIBOLD) && (slant != FC_SLANT_ROMAN) == italic &&
        FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch)
      out = reinterpret_cast<const char*>(file);
  }
  // The file name points into a pattern of this set, so it has been copied into out before the set
  // goes.
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pat);
  return out;
}

// Searches once, with a configuration of our own that is destroyed at once:
// the paths are all that is kept, so no fontconfig block outlives start-up.
void search_files() {
  Files& f = files();
  // Later calls return here, also after a search that found nothing; a font installed while the
  // program runs is not noticed.
  if (f.searched) return;
  f.searched = true;
  FcConfig* config = FcInitLoadConfigAndFonts();
  for (const FileSet* set : kFileSets) {
    for (int i = 0; i < 4; ++i) {
      // Without a configuration every path is empty, and the error then names the first style of
      // the first family.
      std::string path = config ? fontconfig_file(config, set->family, i) : std::string();
      // Keeps the first error but goes on searching, so the faces whose files are there still
      // work.
      if (path.empty() && f.missing.empty())
        f.missing = std::string("The font \"") + set->family + " " + set->styles[i] +
                    "\" was not found. Install the Debian package " + set->packages[i] + ".";
      // Empty paths are stored as well, so after the search each set has an entry with four
      // strings.
      f.paths[set][static_cast<size_t>(i)] = path;
    }
  }
  if (config) FcConfigDestroy(config);
}

// Set up on first use and not released, so the faces freed when the static caches are destroyed at
// exit still have their library.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Reads a file once and hands out the stored copy from then on, so all sizes of a style share the
// same bytes. A file that cannot be opened gives null and is not remembered, so the next call
// tries again.
const std::vector<FT_Byte>* file_bytes(const std::string& path) {
  Files& f = files();
  auto it = f.bytes.find(path);
  if (it != f.bytes.end()) return &it->second;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<FT_Byte> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return &f.bytes.emplace(path, std::move(data)).first->second;
}

// Computes units * ppem / upem, rounded to the nearest with halves away from zero. 1000 units at
// 16 pixels of an em of 2048 give (16000 + 1024) / 2048 = 8, and -1000 gives -8. The sign is taken
// out first because integer division cuts towards zero. The divisor upem must be positive.
int scale(int64_t units, int ppem, int upem) {
  int64_t n = units * ppem;
  return static_cast<int>(n >= 0 ? (n + upem / 2) / upem : -((-n + upem / 2) / upem));
}

// Finds the row by name, or falls back by family, then pitch, then character set, so it answers a
// row for any request.
const FaceRow& row_for(const LOGFONT& lf) {
  for (const FaceRow& r : kFaces)
    if (same_name(r.info.name, lf.lfFaceName)) return r;
  // An unknown face: the table's face of the family asked for.
  uint8_t family = lf.lfPitchAndFamily & 0xF0;
  if (family == FF_ROMAN) return kFaces[1];
  // The pitch is tested before the character set: an unknown fixed-pitch face gets Courier New
  // even when it asks for the OEM set.
  if (family == FF_MODERN || (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH) return kFaces[2];
  if (lf.lfCharSet == OEM_CHARSET) return kFaces[7];
  return kFaces[0];
}

}  // namespace

namespace gdi {

// A font at one pixel size and resolution, shared by all requests that come to the same values.
// The face and the glyph slots work as caches behind const references.
struct RealFont {
  const FaceRow* row = nullptr;
  // Borrowed from Files; null when the font has no face. font_cairo_face uses the address as its
  // key.
  const std::vector<FT_Byte>* bytes = nullptr;  // the font file's
  FT_Face face = nullptr;
  int ppem = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  TEXTMETRIC tm;
  // Device pixels by byte value. Measuring and drawing both read these, so a measured width is the
  // width drawn.
  std::array<int16_t, 256> advance{};
  // Distances from the baseline as positive numbers: the underline downwards, the strike-out
  // upwards.
  int ul_pos = 1, ul_thick = 1, strike_pos = 1;
  // Filled by font_glyph on first use of a byte, through a const font, hence mutable.
  mutable std::array<std::optional<Glyph>, 256> glyphs;
  ~RealFont() {
    if (face) FT_Done_Face(face);
  }
};

}  // namespace gdi

namespace {

// Answers 0 for a byte without a character. Byte 0x80 is U+20AC in the ANSI set but U+00C7 in the
// OEM set. ANSI bytes from 0xA0 up equal their Unicode values, so they need no table.
uint32_t unicode_of(const RealFont& f, uint8_t ch) {
  if (f.row->info.charset == OEM_CHARSET) return ch < 0x80 ? ch : kCp437High[ch - 0x80];
  if (ch >= 0x80 && ch < 0xA0) return kCp1252High[ch - 0x80];
  return ch;
}

// Fills the metrics, advances and line positions. The face must already be set to f.ppem, because
// the advances come from glyphs loaded at the current size.
void load_metrics(RealFont& f, int dpi_x, int dpi_y) {
  TEXTMETRIC& tm = f.tm;
  tm.tmWeight = f.bold ? FW_BOLD : FW_NORMAL;
  tm.tmItalic = f.italic;
  tm.tmUnderlined = f.underline;
  tm.tmStruckOut = f.strike;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x80;
  tm.tmBreakChar = 0x20;
  tm.tmCharSet = f.row->info.charset;
  bool fixed = (f.row->info.pitch_family & 0x03) == FIXED_PITCH;
  // TMPF_FIXED_PITCH works the opposite way to its name: the bit set means variable pitch, so it
  // is left out for fixed faces.
  tm.tmPitchAndFamily = static_cast<uint8_t>((f.row->info.pitch_family & 0xF0) | (fixed ? 0 : TMPF_FIXED_PITCH) |
                                             (f.row->info.font_type == TRUETYPE_FONTTYPE ? TMPF_TRUETYPE : 0));
  tm.tmDigitizedAspectX = static_cast<int16_t>(dpi_x);
  tm.tmDigitizedAspectY = static_cast<int16_t>(dpi_y);
  // A font without a file stops here with its style fields filled in and all advances 0.
  if (!f.face) return;
  int upem = f.face->units_per_EM;
  // Both tables belong to the face and are null when the file lacks them, so each use below has a
  // fallback.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_HHEA));
  int win_asc = os2 ? os2->usWinAscent : f.face->ascender;
  // FreeType gives the descender as a negative number, while the Windows descent counts downwards
  // as positive.
  int win_desc = os2 ? os2->usWinDescent : -f.face->descender;
  tm.tmAscent = static_cast<int16_t>(scale(win_asc, f.ppem, upem));
  tm.tmDescent = static_cast<int16_t>(scale(win_desc, f.ppem, upem));
  // The sum of the rounded parts, not the rounded sum, so that ascent and descent add up exactly
  // to the height.
  tm.tmHeight = static_cast<int16_t>(tm.tmAscent + tm.tmDescent);
  tm.tmInternalLeading = static_cast<int16_t>(tm.tmHeight - f.ppem);
  // What the file's own line spacing has over the Windows cell. With ascender 1900, descender
  // -500, line gap 100 and a cell of 2300 units the gap is 200, which at 16 pixels of an em of
  // 2048 is 2. A negative gap becomes 0.
  int gap = hhea ? hhea->Ascender - hhea->Descender + hhea->Line_Gap - (win_asc + win_desc) : 0;
  tm.tmExternalLeading = static_cast<int16_t>(std::max(0, scale(gap, f.ppem, upem)));
  tm.tmAveCharWidth = static_cast<int16_t>(os2 ? scale(os2->xAvgCharWidth, f.ppem, upem) : f.ppem / 2);
  int max_w = 0;
  for (int c = 0; c < 256; ++c) {
    uint32_t u = unicode_of(f, static_cast<uint8_t>(c));
    int adv = 0;
    // U+FFFF is no character, so the load falls back to the font's missing-glyph box, and a byte
    // without a character takes that box's width. Bytes below 0x20 keep 0. The advance is in 64ths
    // of a pixel: 570 gives (570 + 32) >> 6 = 9.
    if (c >= 0x20 && FT_Load_Char(f.face, u ? u : 0xFFFF, FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0)
      adv = static_cast<int>((f.face->glyph->advance.x + 32) >> 6);
    f.advance[static_cast<size_t>(c)] = static_cast<int16_t>(adv);
    max_w = std::max(max_w, adv);
  }
  tm.tmMaxCharWidth = static_cast<int16_t>(max_w);
  // The font file places the underline with a negative number below the baseline, so the sign is
  // turned. The minimum of 1 keeps the line visible and off the baseline at small sizes.
  f.ul_pos = std::max(1, scale(-f.face->underline_position, f.ppem, upem));
  f.ul_thick = std::max(1, scale(f.face->underline_thickness, f.ppem, upem));
  f.strike_pos = os2 ? std::max(1, scale(os2->yStrikeoutPosition, f.ppem, upem)) : tm.tmAscent / 3;
}

// Realises a font at a number of device pixels: lf.lfHeight is taken as
// already in device pixels.
const RealFont* realize_new(const LOGFONT& lf, int height_px, int dpi_x, int dpi_y) {
  // Holds each font behind a pointer of its own and drops none, so the addresses handed out stay
  // good while the map grows.
  static std::map<std::tuple<const FaceRow*, int, int, int, int>, std::unique_ptr<RealFont>> cache;
  search_files();
  const FaceRow& row = row_for(lf);
  bool bold = row.always_bold || lf.lfWeight >= 600;
  bool italic = lf.lfItalic != 0;
  int sidx = style_index(bold, italic);
  const std::string& path = files().paths[row.files][static_cast<size_t>(sidx)];
  // A style without a file goes on with null bytes and ends as a font without a face, so callers
  // still get a font.
  const std::vector<FT_Byte>* bytes = path.empty() ? nullptr : file_bytes(path);
  // The em size: a negative height is the character height, a positive one the cell.
  int ppem;
  FT_Face probe = nullptr;
  // Height 0 asks for the default size. At 96 dpi this is (12 * 96 + 36) / 72 = 16, made negative
  // so that it counts as a character height.
  if (height_px == 0) height_px = -((kDefaultPoints * dpi_y + 36) / 72);
  if (height_px < 0) {
    ppem = -height_px;
  } else if (bytes && FT_New_Memory_Face(library(), bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &probe) == 0) {
    // A cell height can be turned into an em size only with the file's proportions, so the file is
    // opened for a moment. The real face is opened further down, once the key is known to be new.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(probe, FT_SFNT_OS2));
    int cell = os2 ? os2->usWinAscent + os2->usWinDescent : probe->height;
    // scale is used the other way round here, with the cell as divisor: a cell of 16 pixels, with
    // 2288 units to the cell and 2048 to the em, gives (32768 + 1144) / 2288 = 14.
    ppem = scale(height_px, probe->units_per_EM, cell);
    FT_Done_Face(probe);
  } else {
    ppem = height_px;
  }
  ppem = std::clamp(ppem, 1, kMaxPixelsPerEm);
  // Bit 0 is underline, bit 1 strike-out, and the style index sits above them: bold italic
  // underlined is 1 + (3 << 2) = 13.
  int flags = (lf.lfUnderline ? 1 : 0) | (lf.lfStrikeOut ? 2 : 0) | (sidx << 2);
  // The key is made of resolved values, not of the LOGFONT, so requests that differ in wording but
  // come to the same face, size and style share one font.
  auto key = std::make_tuple(&row, ppem, flags, dpi_x, dpi_y);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  auto f = std::make_unique<RealFont>();
  f->row = &row;
  f->ppem = ppem;
  f->bold = bold;
  f->italic = italic;
  f->underline = lf.lfUnderline != 0;
  f->strike = lf.lfStrikeOut != 0;
  if (bytes && FT_New_Memory_Face(library(), bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &f->face) == 0) {
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(ppem));
    f->bytes = bytes;
  } else {
    f->face = nullptr;
  }
  load_metrics(*f, dpi_x, dpi_y);
  return cache.emplace(key, std::move(f)).first->second.get();
}

// The same, answered from the last requests when one is repeated byte for
// byte: text is measured and drawn a run at a time, each run asking for its
// font again, and a paint switches among a few fonts only. A realised font
// lives as long as the program, so a remembered answer never goes stale.
const RealFont* realize(const LOGFONT& lf, int height_px, int dpi_x, int dpi_y) {
  // The whole LOGFONT is compared as bytes. A difference without meaning, such as leftovers after
  // the end of the face name, merely sends the request on to the cache in realize_new.
  struct Request {
    LOGFONT lf;
    int height_px, dpi_x, dpi_y;
    const RealFont* font;
  };
  static std::array<Request, 8> recent{};
  static size_t count = 0, next = 0;
  for (size_t i = 0; i < count; ++i) {
    const Request& r = recent[i];
    if (r.height_px == height_px && r.dpi_x == dpi_x && r.dpi_y == dpi_y && std::memcmp(&r.lf, &lf, sizeof lf) == 0)
      return r.font;
  }
  const RealFont* font = realize_new(lf, height_px, dpi_x, dpi_y);
  // The slots are used in turn, so the oldest request is replaced, whether or not it was repeated
  // since.
  recent[next] = Request{lf, height_px, dpi_x, dpi_y, font};
  next = (next + 1) % recent.size();
  // Counts up with next until the eighth entry turns next back to 0; from then on it stays 8.
  count = std::max(count, next == 0 ? recent.size() : next);
  return font;
}

// Answers the default LOGFONT when no font object is selected. Otherwise the reference points into
// the object itself and is good only as long as that object is.
const LOGFONT& selected_logfont(Dc& dc) {
  static const LOGFONT none;
  FontObj* f = object_as<FontObj>(dc.st.font);
  return f ? f->lf : none;
}

}  // namespace

namespace gdi {

const RealFont* realize_font(Dc& dc) {
  const LOGFONT& lf = selected_logfont(dc);
  // The sign says whether the height is that of the characters or of the cell, so the size is
  // mapped as a positive number and the sign put back.
  int h = lf.lfHeight == 0 ? 0 : (lf.lfHeight < 0 ? -map_height(dc.st, -lf.lfHeight) : map_height(dc.st, lf.lfHeight));
  // A small font can map to 0 pixels, which realize_new would read as a request for the default
  // size; it becomes 1 pixel instead.
  if (lf.lfHeight != 0 && h == 0) h = -1;
  return realize(lf, h, dc.dpi_x, dc.dpi_y);
}

// Renders a byte on first use and keeps the bitmap with the font. The reference stays good, since
// a filled slot is not replaced. A glyph that cannot be loaded is kept as well, with its advance
// and no bitmap, so it is not tried again.
const Glyph& font_glyph(const RealFont& f, uint8_t ch) {
  std::optional<Glyph>& slot = f.glyphs[ch];
  if (slot) return *slot;
  Glyph g;
  g.advance = f.advance[ch];
  uint32_t u = unicode_of(f, ch);
  if (f.face && ch >= 0x20 &&
      FT_Load_Char(f.face, u ? u : 0xFFFF, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    FT_GlyphSlot gs = f.face->glyph;
    const FT_Bitmap& bm = gs->bitmap;
    g.left = gs->bitmap_left;
    g.top = gs->bitmap_top;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    // One byte a pixel, rows without padding. The pixels are copied because FreeType reuses its
    // glyph slot at the next load.
    g.bits.assign(static_cast<size_t>(g.w) * g.h, 0);
    for (int y = 0; y < g.h; ++y) {
      const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < g.w; ++x) {
        // In a one-bit bitmap the leftmost pixel is the top bit: x = 10 is bit 7 - 2 = 5 of byte
        // 1. Other bitmaps are cut at half coverage.
        bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[x / 8] >> (7 - x % 8)) & 1 : src[x] >= 128;
        g.bits[static_cast<size_t>(y) * g.w + x] = on;
      }
    }
  }
  slot = std::move(g);
  return *slot;
}

int font_advance(const RealFont& f, uint8_t ch) { return f.advance[ch]; }
void font_metrics(const RealFont& f, TEXTMETRIC* tm) { *tm = f.tm; }
bool font_is_oem(const RealFont& f) { return f.row->info.charset == OEM_CHARSET; }
int font_underline_pos(const RealFont& f) { return f.ul_pos; }
int font_strike_pos(const RealFont& f) { return f.strike_pos; }
int font_line_thickness(const RealFont& f) { return f.ul_thick; }
int font_pixels_per_em(const RealFont& f) { return f.ppem; }

// Answers 0, the index of the missing glyph, when the font has no face or the byte no character.
uint32_t font_glyph_index(const RealFont& f, uint8_t ch) {
  uint32_t u = unicode_of(f, ch);
  return f.face && u ? FT_Get_Char_Index(f.face, u) : 0;
}

// Cairo sizes the faces it is given, so it gets faces of its own, one a font
// file, never the realised fonts' sized ones; they live as long as the program.
void* font_cairo_face(const RealFont& f) {
  // By the address of the file's bytes, so all sizes of a style share one cairo face.
  static std::map<const std::vector<FT_Byte>*, cairo_font_face_t*> faces;
  if (!f.bytes) return nullptr;
  auto it = faces.find(f.bytes);
  if (it != faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library(), f.bytes->data(), static_cast<FT_Long>(f.bytes->size()), 0, &face) != 0)
    return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  static const cairo_user_data_key_t key{};
  // Cairo does not take over the FreeType face, so this hook frees it when cairo drops its own. If
  // it cannot be attached, both are released here, the cairo face first because it refers to the
  // other.
  if (cairo_font_face_set_user_data(cf, &key, face, [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); }) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return nullptr;
  }
  // The map keeps the reference, so callers borrow the pointer and must not destroy it.
  faces.emplace(f.bytes, cf);
  return cf;
}

}  // namespace gdi

// The face table.

int face_count() { return kFaceCount; }

const FaceInfo* face_at(int index) { return index >= 0 && index < kFaceCount ? &kFaces[index].info : nullptr; }

// Unlike row_for it has no fallback: an unknown or null name gives null.
const FaceInfo* find_face(const char* name) {
  for (const FaceRow& r : kFaces)
    if (name && same_name(r.info.name, name)) return &r.info;
  return nullptr;
}

// Reads what the search has stored and does not start one, so before font_startup or the first
// realised font the answer is empty. It is empty too for an unknown name.
std::string face_file(const char* name, bool bold, bool italic) {
  for (const FaceRow& r : kFaces) {
    if (!name || !same_name(r.info.name, name)) continue;
    auto it = files().paths.find(r.files);
    if (it == files().paths.end()) return {};
    return it->second[static_cast<size_t>(style_index(bold || r.always_bold, italic))];
  }
  return {};
}

// Answers true when every style of every family was found; otherwise missing gets the message for
// the first one lacking. On success missing is left as it was.
bool font_startup(std::string* missing) {
  search_files();
  if (!files().missing.empty() && missing) *missing = files().missing;
  return files().missing.empty();
}

// Font objects.

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  FontObj f{*lf};
  // Name comparisons run to the NUL, so a caller's name that fills the whole field is cut by one
  // character.
  f.lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  return add_object({f});
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                 uint8_t underline, uint8_t strike_out, uint8_t charset, uint8_t out_precision,
                 uint8_t clip_precision, uint8_t quality, uint8_t pitch_family, const char* face) {
  LOGFONT lf;
  lf.lfHeight = clamp16(height);
  lf.lfWidth = clamp16(width);
  lf.lfEscapement = clamp16(escapement);
  lf.lfOrientation = clamp16(orientation);
  lf.lfWeight = clamp16(weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_family;
  // A longer name is cut to the field and still ended. With a null name the field keeps its
  // initial value.
  if (face) std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return CreateFontIndirect(&lf);
}

// Gives back the font as it was asked for, not the face or size it was realised with.
BOOL GetLogFont(HFONT font, LOGFONT* out) {
  FontObj* f = object_as<FontObj>(font);
  if (!f || !out) return false;
  *out = f->lf;
  return true;
}

// Metrics.

namespace {

// Metafile contexts are turned away, so the measuring calls and EnumFonts fail on them.
Dc* text_dc(HDC h) {
  Dc* dc = dc_of(h);
  return dc && dc->kind != DcKind::Metafile ? dc : nullptr;
}

int text_width_px(const RealFont& f, const char* text, int count) {
  int w = 0;
  // The cast matters: where char is signed, bytes from 0x80 up would otherwise become negative
  // numbers.
  for (int i = 0; i < count; ++i) w += font_advance(f, static_cast<uint8_t>(text[i]));
  return w;
}

// Tab stops in device pixels: the next stop after x (relative to the origin).
struct Tabs {
  std::vector<int> stops;
  int every = 0;
  int next(int x) const {
    // The stops are in ascending order, so the first one beyond x is the nearest.
    for (int s : stops)
      if (s > x) return s;
    // With a list of stops, a tab after the last one has no width.
    if (every <= 0) return x;
    int last = stops.empty() ? 0 : stops.back();
    // The next stop is strictly beyond x: with stops every 40 pixels, both 80 and 85 go to 120. A
    // position before the origin goes to the origin.
    return x < last ? last : last + ((x - last) / every + 1) * every;
  }
};

// Without stops the distance is eight average characters; a single stop is repeated across the
// line; several are taken as a list that does not repeat. Both distances are kept at 1 or more, as
// next divides by them.
Tabs make_tabs(Dc& dc, const RealFont& f, int tab_count, const int16_t* tabs) {
  Tabs t;
  if (tab_count <= 0 || !tabs) {
    t.every = kDefaultTabChars * std::max<int>(1, f.tm.tmAveCharWidth);
  } else if (tab_count == 1) {
    t.every = std::max(1, map_width(dc.st, tabs[0]));
  } else {
    for (int i = 0; i < tab_count; ++i) t.stops.push_back(map_width(dc.st, tabs[i]));
    std::sort(t.stops.begin(), t.stops.end());
  }
  return t;
}

// Width in device pixels of a text with tabs, from a start at `origin` pixels
// after the tab origin.
int tabbed_width_px(const RealFont& f, const Tabs& tabs, const char* text, int count, int origin) {
  // The start counts, since it decides how far the first tab reaches. With stops every 40, a
  // 7-pixel letter and a tab are 40 wide from origin 0, but 30 wide from origin 10.
  int x = origin;
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    x = c == '\t' ? tabs.next(x) : x + font_advance(f, c);
  }
  return x - origin;
}

SIZE logical_size(Dc& dc, int w, int h) { return {clamp16(unmap_width(dc.st, w)), clamp16(unmap_height(dc.st, h))}; }

}  // namespace

BOOL GetTextMetrics(HDC h, TEXTMETRIC* out) {
  Dc* dc = text_dc(h);
  if (!dc || !out) return false;
  TEXTMETRIC tm;
  // Works on a copy, as the font's own metrics are shared and have to stay in device pixels.
  font_metrics(*realize_font(*dc), &tm);
  auto uh = [&](int16_t v) { return clamp16(unmap_height(dc->st, v)); };
  auto uw = [&](int16_t v) { return clamp16(unmap_width(dc->st, v)); };
  tm.tmHeight = uh(tm.tmHeight);
  tm.tmAscent = uh(tm.tmAscent);
  tm.tmDescent = uh(tm.tmDescent);
  tm.tmInternalLeading = uh(tm.tmInternalLeading);
  tm.tmExternalLeading = uh(tm.tmExternalLeading);
  tm.tmAveCharWidth = uw(tm.tmAveCharWidth);
  tm.tmMaxCharWidth = uw(tm.tmMaxCharWidth);
  *out = tm;
  return true;
}

int GetTextFace(HDC h, int size, char* out) {
  Dc* dc = text_dc(h);
  if (!dc || !out || size <= 0) return 0;
  // The name of the face in the table, which for an unknown face is that of the fallback, not the
  // name asked for.
  const char* name = realize_font(*dc)->row->info.name;
  // Leaves room for the NUL, which the result does not count: "Arial" with size 4 gives "Ari" and
  // 3.
  int n = std::min<int>(static_cast<int>(std::strlen(name)), size - 1);
  std::memcpy(out, name, static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

BOOL GetCharWidth(HDC h, UINT first, UINT last, int16_t* widths) {
  Dc* dc = text_dc(h);
  // The limit of 255 keeps the index inside the table of advances. The caller's array must hold
  // last - first + 1 widths.
  if (!dc || !widths || first > last || last > 255) return false;
  const RealFont* f = realize_font(*dc);
  for (UINT c = first; c <= last; ++c)
    widths[c - first] = clamp16(unmap_width(dc->st, font_advance(*f, static_cast<uint8_t>(c))));
  return true;
}

SIZE GetTextExtent(HDC h, const char* text, int count) {
  Dc* dc = text_dc(h);
  if (!dc || !text || count < 0) return {};
  const RealFont* f = realize_font(*dc);
  // A tab adds nothing here, since bytes below 0x20 have advance 0. The height is that of the
  // cell, even for an empty text.
  return logical_size(*dc, text_width_px(*f, text, count), f->tm.tmHeight);
}

// Takes the start of the text as the tab origin, so a text drawn at some distance from its tab
// origin can come out with another width.
SIZE GetTabbedTextExtent(HDC h, const char* text, int count, int tab_count, const int16_t* tabs) {
  Dc* dc = text_dc(h);
  if (!dc || !text || count < 0) return {};
  const RealFont* f = realize_font(*dc);
  Tabs t = make_tabs(*dc, *f, tab_count, tabs);
  return logical_size(*dc, tabbed_width_px(*f, t, text, count, 0), f->tm.tmHeight);
}

// Output.

UINT SetTextAlign(HDC h, UINT align) {
  Dc* dc = dc_of(h);
  if (!dc) return 0;
  // A recording context gets the record and also keeps the new state, so GetTextAlign answers the
  // same on both kinds.
  if (meta_recording(*dc)) meta_record(*dc, 0x012E, {align});
  UINT old = dc->st.text_align;
  dc->st.text_align = align;
  return old;
}

UINT GetTextAlign(HDC h) {
  Dc* dc = dc_of(h);
  return dc ? dc->st.text_align : 0;
}

namespace {

// Draws a text whose tabs (when `tabs` is given) go to the stops; answers its
// width in device pixels.
int draw_text(Dc& dc, int x, int y, const char* text, int count, const Tabs* tabs, int tab_origin_px) {
  const RealFont& f = *realize_font(dc);
  // With TA_UPDATECP the current position takes the place of x and y.
  bool update = dc.st.text_align & TA_UPDATECP;
  int px = map_x(dc.st, update ? dc.st.cur_x : x);
  int py = map_y(dc.st, update ? dc.st.cur_y : y);
  // Measured before anything is drawn, because right and centred text need the width to find their
  // left edge.
  int width = tabs ? tabbed_width_px(f, *tabs, text, count, px - tab_origin_px) : text_width_px(f, text, count);
  // TA_CENTER includes the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so each serves as
  // the mask of its group and the values must be compared whole.
  UINT h_align = dc.st.text_align & TA_CENTER;
  UINT v_align = dc.st.text_align & TA_BASELINE;
  int left = h_align == TA_RIGHT ? px - width : h_align == TA_CENTER ? px - width / 2 : px;
  // With ascent 15, descent 4 and py = 100 the baseline is 115 for top, 96 for bottom and 100 for
  // baseline alignment.
  int baseline = v_align == TA_BASELINE ? py : v_align == TA_BOTTOM ? py - f.tm.tmDescent : py + f.tm.tmAscent;
  int top = baseline - f.tm.tmAscent;
  PageCall page(dc, left, top, left + width, top + f.tm.tmHeight, true);
  // Backgrounds and lines go to a vector page as boxes, the glyphs as text.
  auto box = [&](int l, int t, int r, int b, const Source& src) {
    paint_box(dc, l, t, r, b, src, R2_COPYPEN);
    if (page.vectors()) page_box(dc, l, t, r, b, src);
  };
  // Comes before the glyphs, which would otherwise be covered.
  if (dc.st.bk_mode == OPAQUE) box(left, top, left + width, top + f.tm.tmHeight, colour_source(dc, dc.st.bk));
  uint32_t ink = to_pixel(dc.st.text);
  std::vector<int> origins;
  if (page.vectors()) origins.reserve(static_cast<size_t>(count));
  int pen = left;
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    // Stored before the tab test, so that there is one origin for each byte of the text, tabs
    // included, as page_text gets the same text and count.
    if (page.vectors()) origins.push_back(pen);
    if (tabs && c == '\t') {
      // The stops count from the tab origin and pen from the device's: with origin 100, pen 130
      // and stops every 40, next(30) is 40 and pen becomes 140.
      pen = tabs->next(pen - tab_origin_px) + tab_origin_px;
      continue;
    }
    const Glyph& g = font_glyph(f, c);
    paint_bits(dc, pen + g.left, baseline - g.top, g.w, g.h, g.bits.data(), g.w, ink);
    pen += g.advance;
  }
  if (page.vectors()) page_text(dc, f, text, count, origins.data(), baseline);
  if (f.underline || f.strike) {
    Source line = colour_source(dc, dc.st.text);
    int thick = font_line_thickness(f);
    if (f.underline) {
      // Centres the line on its position: baseline 100, position 3 and thickness 2 give rows 102
      // and 103.
      int uy = baseline + font_underline_pos(f) - thick / 2;
      box(left, uy, left + width, uy + thick, line);
    }
    if (f.strike) {
      int sy = baseline - font_strike_pos(f);
      box(left, sy, left + width, sy + thick, line);
    }
  }
  if (update) {
    // The position is kept in logical units, so the width is converted back. It moves to the far
    // end of the text, leftwards for right alignment, and stays put for centred text.
    if (h_align == TA_LEFT) dc.st.cur_x += unmap_width(dc.st, width);
    if (h_align == TA_RIGHT) dc.st.cur_x -= unmap_width(dc.st, width);
  }
  return width;
}

}  // namespace

BOOL TextOut(HDC h, int x, int y, const char* text, int count) {
  Dc* dc = dc_of(h);
  if (!dc || !text || count < 0) return false;
  // While recording, the call is stored in place of being drawn and counts as done.
  if (meta_recording(*dc)) {
    meta_record_text(*dc, x, y, text, count);
    return true;
  }
  if (!target(*dc)) return false;
  draw_text(*dc, x, y, text, count, nullptr, 0);
  return true;
}

SIZE TabbedTextOut(HDC h, int x, int y, const char* text, int count, int tab_count, const int16_t* tabs,
                   int tab_origin) {
  Dc* dc = raster_dc(h);
  if (!dc || !text || count < 0) return {};
  const RealFont* f = realize_font(*dc);
  Tabs t = make_tabs(*dc, *f, tab_count, tabs);
  // The tab origin arrives in logical units, while draw_text wants pixels. draw_text realises the
  // font again and gets the same one, so stops and height fit the text drawn.
  int w = draw_text(*dc, x, y, text, count, &t, map_x(dc->st, tab_origin));
  return logical_size(*dc, w, f->tm.tmHeight);
}

// Enumeration.

int EnumFonts(HDC h, const char* face, FONTENUMPROC proc, LPARAM data) {
  Dc* dc = text_dc(h);
  if (!dc || !proc) return 0;
  // The callback's latest answer, which is also the result; it stays 0 when no face has the name.
  int last = 0;
  auto call = [&](const FaceRow& row, int ppem, bool bold, bool italic) {
    LOGFONT lf;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", row.info.name);
    lf.lfHeight = static_cast<int16_t>(-ppem);
    lf.lfWeight = static_cast<int16_t>(bold ? FW_BOLD : FW_NORMAL);
    lf.lfItalic = italic;
    lf.lfCharSet = row.info.charset;
    lf.lfPitchAndFamily = row.info.pitch_family;
    TEXTMETRIC tm;
    font_metrics(*realize(lf, -ppem, dc->dpi_x, dc->dpi_y), &tm);
    // The font was realised by character height, but the callback sees the cell height, which is
    // positive and in device pixels.
    lf.lfHeight = tm.tmHeight;
    // Both structures are locals, so the callback has to copy what it wants to keep. An answer of
    // 0 ends the enumeration.
    last = proc(&lf, &tm, row.info.font_type, data);
    return last != 0;
  };
  for (const FaceRow& row : kFaces) {
    if (!face) {
      // Without a name each face is shown once. Helv starts at 8 points, which at 96 dpi is (768 +
      // 36) / 72 = 11 pixels.
      int ppem = row.info.sizes ? (row.info.sizes[0] * dc->dpi_y + 36) / 72 : kEnumPixelsPerEm;
      if (!call(row, ppem, row.always_bold, false)) return last;
      continue;
    }
    if (!same_name(row.info.name, face)) continue;
    if (row.info.sizes) {
      for (const int16_t* s = row.info.sizes; *s; ++s)
        if (!call(row, (*s * dc->dpi_y + 36) / 72, row.always_bold, false)) return last;
    } else {
      // Counts through the four styles with the bits of style_index. Raster faces are shown in
      // their sizes instead, upright.
      for (int style = 0; style < 4; ++style)
        if (!call(row, kEnumPixelsPerEm, style & 1, style & 2)) return last;
    }
  }
  return last;
}

// Character sets.

void AnsiToOemBuff(const char* in, char* out, int count) {
  // Goes by count and does not stop at a NUL. Each byte is read before its place is written, so in
  // and out may be the same buffer. ANSI 0xE9 becomes OEM 0x82 and OemToAnsi turns it back, but
  // 0x8A becomes a plain S and stays one.
  for (int i = 0; i < count; ++i) {
    auto c = static_cast<uint8_t>(in[i]);
    out[i] = static_cast<char>(c < 0x80 ? c : kAnsiToOem[c - 0x80]);
  }
}

// The length does not change, so out needs room for the text and its NUL, and converting in place
// works.
void AnsiToOem(const char* in, char* out) {
  size_t n = std::strlen(in);
  AnsiToOemBuff(in, out, static_cast<int>(n));
  out[n] = '\0';
}

void OemToAnsi(const char* in, char* out) {
  // The length is taken before the loop, so that in and out may be the same buffer here too.
  size_t n = std::strlen(in);
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<uint8_t>(in[i]);
    out[i] = static_cast<char>(c < 0x80 ? c : kOemToAnsi[c - 0x80]);
  }
  out[n] = '\0';
}

}  // namespace pl
