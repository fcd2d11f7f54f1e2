// font: the fixed face table, font objects, text output and text metrics.
//
// The faces are a fixed table, not the host's font list, so that text has the
// same metrics on every machine: each face names the font files it is drawn
// with (Liberation for the ANSI faces, DejaVu Sans Mono for the OEM face),
// found through fontconfig by family, weight and slant. A file that is not
// installed is an error at start-up (font_startup) that names the family and
// its Debian package, never a silent substitute. A font is
// realised by FreeType at the device's scale; every character has an integer
// advance in device pixels, and measuring adds exactly the advances that
// drawing moves by. Texts are code page 1252 bytes, or code page 437 bytes
// for the OEM face (AnsiToOem converts). Screens draw without antialiasing.
// Start with the face table, then LOGFONT and TextOut.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi.h"

namespace pl {

// Character sets, weights, pitch and family, as a LOGFONT carries them.
constexpr uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255;
constexpr int FW_NORMAL = 400, FW_BOLD = 700;
constexpr uint8_t DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr uint8_t FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30;
constexpr uint8_t TMPF_FIXED_PITCH = 0x01;  // set for variable pitch, as the platform always had it
constexpr uint8_t TMPF_TRUETYPE = 0x04;
constexpr int LF_FACESIZE = 32;
constexpr int RASTER_FONTTYPE = 0x0001, DEVICE_FONTTYPE = 0x0002, TRUETYPE_FONTTYPE = 0x0004;

struct LOGFONT {
  int16_t lfHeight = 0;  // < 0: character height, > 0: cell height, 0: default; logical units
  int16_t lfWidth = 0;
  int16_t lfEscapement = 0;
  int16_t lfOrientation = 0;
  int16_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  int16_t tmHeight = 0;
  int16_t tmAscent = 0;
  int16_t tmDescent = 0;
  int16_t tmInternalLeading = 0;
  int16_t tmExternalLeading = 0;
  int16_t tmAveCharWidth = 0;
  int16_t tmMaxCharWidth = 0;
  int16_t tmWeight = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmFirstChar = 0;
  uint8_t tmLastChar = 0;
  uint8_t tmDefaultChar = 0;
  uint8_t tmBreakChar = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
  int16_t tmOverhang = 0;
  int16_t tmDigitizedAspectX = 0;
  int16_t tmDigitizedAspectY = 0;
};

// The face table.
struct FaceInfo {
  const char* name;      // as enumerated and as LOGFONT names it (compared without case)
  uint8_t charset;       // ANSI_CHARSET or OEM_CHARSET
  uint8_t pitch_family;  // as LOGFONT's lfPitchAndFamily
  int font_type;         // TRUETYPE_FONTTYPE, or RASTER_FONTTYPE for the faces offered in fixed sizes
  const int16_t* sizes;  // raster faces: the sizes offered, in points, ascending, ending with 0
};
int face_count();
const FaceInfo* face_at(int index);      // null outside 0 .. face_count() - 1
const FaceInfo* find_face(const char* name);  // null when the table has no such face
// The font file a face is drawn with in a style, as found at start-up ("" before).
std::string face_file(const char* name, bool bold, bool italic);

// Start-up: finds every font file of the table, once per process. False
// when one is missing, with a message naming its family, style and Debian
// package in *missing; text cannot be drawn until it succeeds.
bool font_startup(std::string* missing);

// Font objects.
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, uint8_t italic,
                 uint8_t underline, uint8_t strike_out, uint8_t charset, uint8_t out_precision,
                 uint8_t clip_precision, uint8_t quality, uint8_t pitch_family, const char* face);
BOOL GetLogFont(HFONT font, LOGFONT* out);  // FALSE for a bad handle

// Metrics of the DC's font, in logical units.
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* out);
int  GetTextFace(HDC dc, int size, char* out);  // copies at most size - 1 bytes and a NUL; answers the count
BOOL GetCharWidth(HDC dc, UINT first, UINT last, int16_t* widths);
SIZE GetTextExtent(HDC dc, const char* text, int count);
// Tabs go to the next stop: stops from `tabs` (one value: every that many
// units), or every eight average character widths when there are none.
SIZE GetTabbedTextExtent(HDC dc, const char* text, int count, int tab_count, const int16_t* tabs);

// Text output. Alignment: horizontal TA_LEFT, TA_RIGHT, TA_CENTER; vertical
// TA_TOP, TA_BOTTOM, TA_BASELINE; TA_UPDATECP draws at and moves the current
// position. Text takes the text colour and, in opaque mode, fills its cell
// with the background colour; the raster operation does not apply to text.
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
               TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
// Answers the extent drawn (width, height), as GetTabbedTextExtent measures it.
SIZE TabbedTextOut(HDC dc, int x, int y, const char* text, int count, int tab_count, const int16_t* tabs,
                   int tab_origin);

// Enumeration: with no face, one call per face of the table; with a face,
// one call per size (raster faces) or per style (the others). The callback
// answers nonzero to go on; EnumFonts answers the last value it returned.
using FONTENUMPROC = int (*)(const LOGFONT* lf, const TEXTMETRIC* tm, int font_type, LPARAM data);
int EnumFonts(HDC dc, const char* face, FONTENUMPROC proc, LPARAM data);

// Character sets: ANSI (code page 1252) to OEM (code page 437) and back.
// A character the other set lacks becomes its nearest unaccented letter, or "?".
void AnsiToOem(const char* in, char* out);  // NUL-terminated; in may equal out
void AnsiToOemBuff(const char* in, char* out, int count);
void OemToAnsi(const char* in, char* out);

}  // namespace pl
