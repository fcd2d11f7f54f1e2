// metafile_impl: the record kinds and constants shared by the metafile
// recorder (metafile.cpp) and player (metafile_play.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/font.h"

namespace pl {

// CloseMetaFile writes the memory type; the player's header check takes either one.
constexpr uint16_t kMemoryMetafile = 1, kDiskMetafile = 2;
// In 16-bit words, so the records begin at byte 18; the player's kHeaderBytes must agree with it.
constexpr uint16_t kHeaderWords = 9;
// The recorder writes 0x0300 only, while the header check also lets 0x0100 through.
constexpr uint16_t kVersion100 = 0x0100, kVersion300 = 0x0300;
// The first parameter word of a recorded pattern brush, followed by a zero word and then the
// bitmap. The player steps over both words and does not look at their values.
constexpr uint16_t kBrushDibPattern = 5;
// Five 16-bit words make 10 bytes, eight single bytes follow, and the face name starts at byte 18.
// With a name of 32 bytes that is 50 bytes, or 25 parameter words. The player takes a font record
// as short as 9 words, which is everything before the name.
constexpr size_t kLogFontBytes = 18 + LF_FACESIZE;

// Record kinds.
constexpr uint16_t META_EOF = 0x0000, META_SAVEDC = 0x001E, META_REALIZEPALETTE = 0x0035,
                   META_SETBKMODE = 0x0102, META_SETMAPMODE = 0x0103, META_SETROP2 = 0x0104,
                   META_SETRELABS = 0x0105, META_SETPOLYFILLMODE = 0x0106, META_SETSTRETCHBLTMODE = 0x0107,
                   META_SETTEXTCHAREXTRA = 0x0108, META_RESTOREDC = 0x0127, META_SELECTCLIPREGION = 0x012C,
                   META_SELECTOBJECT = 0x012D, META_SETTEXTALIGN = 0x012E, META_DIBCREATEPATTERNBRUSH = 0x0142,
                   META_DELETEOBJECT = 0x01F0, META_CREATEPATTERNBRUSH = 0x01F9, META_SETBKCOLOR = 0x0201,
                   META_SETTEXTCOLOR = 0x0209, META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C,
                   META_SETVIEWPORTORG = 0x020D, META_SETVIEWPORTEXT = 0x020E, META_OFFSETWINDOWORG = 0x020F,
                   META_OFFSETVIEWPORTORG = 0x0211, META_LINETO = 0x0213, META_MOVETO = 0x0214,
                   META_OFFSETCLIPRGN = 0x0220, META_CREATEPALETTE = 0x00F7, META_CREATEPENINDIRECT = 0x02FA,
                   META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC,
                   META_CREATEBITMAPINDIRECT = 0x02FD, META_POLYGON = 0x0324, META_POLYLINE = 0x0325,
                   META_EXCLUDECLIPRECT = 0x0415, META_INTERSECTCLIPRECT = 0x0416, META_ELLIPSE = 0x0418,
                   META_RECTANGLE = 0x041B, META_SETPIXEL = 0x041F, META_TEXTOUT = 0x0521,
                   META_POLYPOLYGON = 0x0538, META_ROUNDRECT = 0x061C, META_PATBLT = 0x061D,
                   META_CREATEBITMAP = 0x06FE, META_CREATEREGION = 0x06FF, META_ARC = 0x0817,
                   META_PIE = 0x081A, META_CHORD = 0x0830, META_DIBBITBLT = 0x0940,
                   META_EXTTEXTOUT = 0x0A32, META_DIBSTRETCHBLT = 0x0B41, META_STRETCHDIB = 0x0F43;

// The 50 bytes of a LOGFONT as metafiles store it.
void logfont_to_bytes(const LOGFONT& lf, uint8_t* out);
// Whether the bytes begin with a metafile header that the player may read on.
bool metafile_header_ok(const uint8_t* p, size_t size);

}  // namespace pl
