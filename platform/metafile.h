// metafile: recording drawing into metafiles, their bits, and playing them.
//
// A metafile DC records what is drawn on it, in the standard metafile record
// format (layout in metafile.cpp), instead of drawing; CloseMetaFile turns the
// recording into a metafile handle. A metafile's bits go out to a global
// block (GetMetaFileBits, which consumes the handle) and come back from one
// (SetMetaFileBits, which consumes the block). Pictures arrive from model
// files and the clipboard, so the player checks the whole metafile before it
// draws anything: every record's length, every object index against the
// object table the records build, every point and character count against
// its record, every embedded bitmap; a metafile that fails is refused whole
// and nothing is drawn. Records of kinds the player does not know are
// skipped. Objects a metafile creates are deleted when it has been played,
// and the DC gets back its own pen, brush and font. Start with CreateMetaFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace pl {

// Limits the player accepts.
constexpr size_t METAFILE_MAX_BYTES = 16 * 1024 * 1024;
constexpr int METAFILE_MAX_OBJECTS = 4096;

// Recording.
HDC       CreateMetaFile(const char* file);  // memory metafiles only: file must be null; 0 otherwise
HMETAFILE CloseMetaFile(HDC dc);             // deletes the DC; 0 when dc is not recording
BOOL      DeleteMetaFile(HMETAFILE mf);
HMETAFILE CopyMetaFile(HMETAFILE mf, const char* file);  // into memory: file must be null

// Bits.
HGLOBAL   GetMetaFileBits(HMETAFILE mf);   // the bits in a new global block; the handle is gone after; 0 when refused
HMETAFILE SetMetaFileBits(HGLOBAL bits);   // 0 (and the block left to the caller) when its header is not a metafile's
std::vector<uint8_t> metafile_bytes(HMETAFILE mf);  // a copy; empty for a bad handle

// Playing.
BOOL PlayMetaFile(HDC dc, HMETAFILE mf);
BOOL metafile_play_bytes(HDC dc, const uint8_t* data, size_t size);  // FALSE when refused or dc is bad

}  // namespace pl
